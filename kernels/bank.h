#pragma once
// The equaliser engine: six table-driven biquad-cascade stages.
struct KernelBank {};
