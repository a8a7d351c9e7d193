/*
 * Runs the bucket at PACE: asking leaves it unchanged, sending counts.
 */
#include "client/pacer.hpp"

std::int64_t pacer_next_ns(const Pacer& pacer, std::int64_t now_ns) { return bucket_next(pacer.sent, PACE, now_ns); }

void pacer_sent(Pacer* pacer, std::int64_t now_ns) { bucket_count(&pacer->sent, PACE, now_ns); }
