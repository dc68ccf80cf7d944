#include <algorithm>
#include <cmath>

#include "strip/kavrel.h"

// Every rate-dependent value of the strip, computed once for the host's rate and
// block size; ends with a reset.
void Kavrel::prepare(int32_t maxBlockSize, double sampleRate) {
    bypass.dryDelay = 0;
    flow.sleepThreshold = 8192;

    const double fs = processingRate(sampleRate);

    bypass.allocate(maxBlockSize);
    bypass.setRate(fs);

    bankReady = bank && bank->configureForRate(16, sampleRate);

    compressor.fs = fs;
    compressor.clearState();

    stage.setup(fs);

    const float twentyMs = static_cast<float>(fs) * 0.02f;
    flow.smoothCoef = 1.0f - expf(-1.0f / twentyMs);
    flow.smoothCoef32 = 1.0f - expf(-32.0f / twentyMs);

    meters.setup(fs);

    flow.orderRampStep = static_cast<float>(1.0 / std::max(std::lround(fs * 0.005), 1L));

    reset();
}
