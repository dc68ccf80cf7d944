#pragma once
// The feedback compressor model.
struct CompressorModel {};
