// The batch's checks run in child processes, one per submission, as many at a time as
// asked: each child has limits of its own on time (for each exercise) and memory, so a
// submission that loops or grows without end gets a verdict of its own and stops nothing
// else.
#pragma once

#include <functional>
#include <vector>

#include "check/batch.h"

namespace relquery {

struct poollimits {
    int jobs = 2;
    unsigned seconds = 10;           // processor time of one exercise of one submission
    unsigned long megabytes = 2048;  // its address space; 0 for no limit
};

// The results of every exercise of every submission; `progress` is told of each one done.
std::vector<std::vector<taskresult>> checkinchildren(
    const std::vector<exercise>& exercises, const std::vector<submission>& submissions,
    const checkoptions& options, const poollimits& limits,
    const std::function<void(std::size_t done, std::size_t all)>& progress);

}  // namespace relquery
