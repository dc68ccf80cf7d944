#pragma once
// Level and gain-reduction meters.
struct MeterState {};
