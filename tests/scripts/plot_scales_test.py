"""The band family plots of the table designer: one fixed gain scale for every panel (so
an "Off" panel's flat line looks flat), saturated knob colours that stay visible beside
the dashed overlays, and frequency ticks as engineers write them."""
import colorsys
import sys
import unittest

import numpy as np

sys.path.insert(0, sys.argv.pop(1))
import report  # noqa: E402


class PlotScales(unittest.TestCase):
    def test_ticks_read_100_1k_10k(self):
        for hz, text in ((20, "20"), (100, "100"), (500, "500"), (1000, "1k"), (2000, "2k"), (10000, "10k"),
                         (20000, "20k")):
            self.assertEqual(report.frequency_tick_label(hz), text)

    def test_a_flat_line_keeps_a_scale_of_decibels(self):
        low, high = report.family_gain_limits([np.full(64, 0.18), np.full(64, 0.16)])
        self.assertLessEqual(low, -0.8)
        self.assertGreaterEqual(high, 1.1)
        # The band's full range sets the scale of every panel, the flat one's too.
        low, high = report.family_gain_limits([np.full(64, 0.18), np.linspace(-20.0, 12.1, 64)])
        self.assertEqual((low, high), (-21.0, 15.0))

    def test_knob_colours_are_saturated_and_distinct(self):
        colours = [report.knob_colour(k)[:3] for k in report.KNOB_POSITIONS]
        for rgb in colours:
            _, lightness, saturation = colorsys.rgb_to_hls(*rgb)
            self.assertGreater(saturation, 0.4, rgb)
            self.assertTrue(0.2 < lightness < 0.75, rgb)
        for a, b in zip(colours, colours[1:]):
            self.assertGreater(max(abs(x - y) for x, y in zip(a, b)), 0.1)


if __name__ == "__main__":
    unittest.main()
