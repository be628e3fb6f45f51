// Independent jobs run side by side: on the calling thread and on helpers
// started through a spawn function (the blocking pool), at most `width` at
// once. The caller works too and never waits for a helper that has not
// started, so a pool busy with other waiting callers only makes it slower,
// never stuck.
#pragma once

#include <cstddef>
#include <functional>

namespace scrivane {

using SpawnWork = std::function<void(std::function<void()>)>;

// The cores this process may run on (its affinity mask), at least 1.
unsigned usable_cores();

// Calls job(i) for i from 0 to count − 1, claimed in ascending order; a job
// answering false stops further claims (jobs already running finish). Without
// `spawn`, or with width 1, the jobs run one after another on the caller.
void share_work(std::size_t count, std::size_t width, const SpawnWork& spawn,
                const std::function<bool(std::size_t)>& job);

}  // namespace scrivane
