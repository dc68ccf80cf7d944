#pragma once
// State of the block flow: smoothed output gains, order switch, sleep, reset bookkeeping.
struct FlowState {};
