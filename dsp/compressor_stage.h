#pragma once
// The compressor stage: blend, make-up gain, K-weighted automatic make-up, meter state.
struct CompressorStage {};
