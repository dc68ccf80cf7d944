# The recorded output of the strip across Ardour's bypass: its envelope (Hilbert), the
# levels before and after, how long the change takes and the largest sample step in it.
# Usage: /usr/bin/python3 crossfade.py RECORDING.wav
import sys

import numpy as np
import scipy.io.wavfile as wav
from scipy.signal import hilbert

rate, x = wav.read(sys.argv[1])
x = x.astype(np.float64)
envelope = np.abs(hilbert(x))
ms = rate / 1000.0
start = int(np.argmax(envelope > 1e-5))
before = np.median(envelope[start + int(100 * ms):start + int(300 * ms)])
after = np.median(envelope[-int(200 * ms):])
way = (envelope - before) / (after - before)  # 0 processed, 1 bypassed
search = start + int(300 * ms)


def reached(share):
    return search + int(np.argmax(way[search:] > share))


t10, t90 = reached(0.1), reached(0.9)
print("processed %.2f dBFS, bypassed %.2f dBFS (%.2f dB apart)" %
      (20 * np.log10(before), 20 * np.log10(after), 20 * np.log10(after / before)))
print("10 %% to 90 %% of the way from %.1f ms to %.1f ms: %.1f ms, a linear crossfade of %.1f ms" %
      (t10 / ms, t90 / ms, (t90 - t10) / ms, (t90 - t10) / ms / 0.8))
around = x[t10 - int(10 * ms):t90 + int(10 * ms)]
print("largest sample step across it %.5f, in the bypassed sine %.5f" %
      (np.abs(np.diff(around)).max(), np.abs(np.diff(x[-int(200 * ms):])).max()))
