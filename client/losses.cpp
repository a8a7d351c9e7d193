#include "client/losses.hpp"

void losses_continued(Losses* losses, std::uint32_t dropped) { losses->at_continue = dropped; }

Lost losses_heard(Losses* losses, std::uint32_t dropped)
{
    const std::uint32_t lost = dropped - losses->told;
    // How far the count at the continue stands past the last one told: what
    // was dropped up to then (none when it stands behind, as a difference
    // of counts that wrap).
    const auto ahead = static_cast<std::int32_t>(losses->at_continue - losses->told);
    const std::uint32_t past = ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
    const std::uint32_t stopped = past < lost ? past : lost;
    losses->told = dropped;
    return {stopped, lost - stopped};
}

bool losses_untold(const Losses& losses) { return static_cast<std::int32_t>(losses.at_continue - losses.told) > 0; }

Lost losses_drained(Losses* losses)
{
    if (!losses_untold(*losses)) return {0, 0};
    return losses_heard(losses, losses->at_continue);
}
