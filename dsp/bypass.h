#pragma once
// The power switch: dry rings and the 10 ms crossfade.
struct BypassFader {};
