// The hit records of OpenGL's selection mode turned into a name list.
#pragma once
#include <cstdint>

#include "kwo/devservices.h"

// Words of a destination's selection buffer.
constexpr int kSwrSelectWords = 2048;

// The records lying wholly inside a buffer of the given words (the count an
// overflowed selection pass leaves usable).
int64_t swr_select_complete(const uint32_t *buf, int64_t words);

// The distinct first names of the hit records, nearest first; depths tie as
// ties says (true: a later equal depth wins). hits < 0 means the buffer
// overflowed. With sub_names, the lower names of the nearest record (none
// when it has one name). Null with *count 0 when nothing was hit or memory
// failed (reported with the action).
int32_t *swr_select_collect(const uint32_t *buf, int64_t words, int64_t hits, bool ties, int32_t *count,
                            int32_t **sub_names, int32_t *sub_count, int action, KWO_MSG_ERRSTATE *es);
