// A platform made of a script, for driving the rename run through listings no real file system produces on demand.
#pragma once

#include "platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scripted {

// When a renamed file shows up again in the listing, counted in entries after the one just processed, or after the
// last entry, as a later batch of a listing read in batches gives it.
enum class Reappearance { never, next, afterOneMore, atTheEnd };

struct World {
    std::string executablePath = "D:\\Downloads\\corvantelis.exe";
    bool listable = true;
    std::vector<std::string> listing;          // entry names in the order the listing hands them out
    std::set<std::string> unopenable;          // listed names that the listing marks as not openable by their path
    std::set<std::string> unloadable;          // paths that are there but whose open fails, as a file held open
    std::map<std::string, OpenFailure> openFailures;  // why the open of a path fails, other where not given
    std::map<std::string, std::string> files;  // path -> contents
    Reappearance reappearance = Reappearance::never;
    std::map<std::string, RenameStatus> refusals;  // new path -> how a rename onto it is refused
    std::map<std::string, RenameFault> renameFaults;  // new path -> why a failed rename onto it failed
    std::map<std::string, int> fileIds;            // path -> file; paths with one id are names of one file
    std::set<std::string> links;                   // paths that are symbolic links, whatever files holds for them
    // path -> the file it bears, which a rename takes along; a path first loaded or looked at gets one of its own
    std::map<std::string, std::uint64_t> identities;
    std::vector<std::pair<std::string, std::string>> renames;  // every rename asked for, old path and new path
    std::vector<std::string> removals;                         // every name removed
    std::set<std::string> removalRefusals;                     // old names whose removal as a second name is refused
    // What another copy of the tool does right before each call on a file ("load", "rename" with the new path,
    // "removeSecondName" with the old path, "isEmptyFile", "isNameGone", "readFileState", "whatNameBears", "pause"
    // with no path), so that its steps fall between the run's own.
    std::function<void(const std::string& call, const std::string& path)> rival;
    std::vector<std::string> listingEndings;                   // the ending of every listing opened
    std::vector<FolderLockStatus> lockAnswers;  // what the folder lock answers, one call after the other; held after
    std::vector<bool> lockWaits;                // for every call on the folder lock, whether it was to wait
    std::map<std::string, std::uint64_t> changeTimes;  // path -> its change time, 0 where not given
    std::vector<unsigned> pauses;                      // every pause asked for, in milliseconds
    std::vector<std::string> loads;             // every path a load was asked for, in order
    std::set<int> refusedAllocations;           // which allocations (1 for the first) find memory short
    int allocations = 0;                        // how many were asked for
    int liveAllocations = 0;                    // how many were given and not given back
    std::string heldFolder;                     // the folder that holdFolder keeps now, empty while none is held
    std::vector<std::string> heldAtLoads;       // the folder held at each load, in order
};

// The world the scripted platform functions act on; each test sets it up afresh.
World& world();

}  // namespace scripted
