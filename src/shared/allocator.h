// The allocator's policy for a long-running program that answers the odd
// very large reply (a work's whole chapter list): few arenas, freed pages
// kept while replies follow one another, and handed back to the system once
// the program has been idle for a moment.
#pragma once

#include <cstddef>

namespace scrivane {

// Call first thing, before any thread starts.
void tune_allocator();
// After a reply of `bytes`: a large one schedules giving memory back when idle.
void note_reply(std::size_t bytes);

}  // namespace scrivane
