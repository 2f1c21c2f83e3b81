// A platform made of a script: listings, files and renames held in memory, with a Windows-style separator and
// the classic Windows limits counted in bytes.
#include "scripted_platform.h"

#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scripted {

World& world()
{
    static World instance;
    return instance;
}

}  // namespace scripted

using scripted::world;

const char pathSeparator = '\\';

void startPlatform()
{
}

bool isWithinPathLimit(const char* path)
{
    return std::strlen(path) <= 259;
}

ConsoleCharset consoleCharset()
{
    return ConsoleCharset::utf8;
}

void writeConsoleText(const char* text)
{
    std::fputs(text, stdout);
}

bool readExecutablePath(char path[pathCapacity])
{
    if (world().executablePath.size() > 255)
        return false;
    std::strcpy(path, world().executablePath.c_str());
    return true;
}

struct CapListing {
    std::size_t next;
};

CapListing* openCapListing(const char*, const char* ending)
{
    // Like a POSIX listing, it hands out every entry whatever the ending, for the run to pass over the others.
    world().listingEndings.push_back(ending);
    return world().listable ? new CapListing{0} : nullptr;
}

bool nextCapEntry(CapListing* listing, char name[pathCapacity], bool* openable)
{
    if (listing->next >= world().listing.size())
        return false;
    const std::string& entry = world().listing[listing->next++];
    std::strcpy(name, entry.c_str());
    *openable = world().unopenable.count(entry) == 0;
    return true;
}

void closeCapListing(CapListing* listing)
{
    delete listing;
}

void holdFolder(const char* folder)
{
    world().heldFolder = folder;
}

void releaseFolder()
{
    world().heldFolder.clear();
}

namespace {

void letTheRivalAct(const char* call, const std::string& path)
{
    if (world().rival)
        world().rival(call, path);
}

}  // namespace

namespace {

// The file that path bears: the same for names of one file, and for a path that bears none yet, a file of its own.
std::uint64_t identityOf(const std::string& path)
{
    auto& identities = world().identities;
    const auto found = identities.find(path);
    if (found != identities.end())
        return found->second;
    const auto id = world().fileIds.find(path);
    if (id != world().fileIds.end()) {
        for (const auto& other : world().fileIds) {
            if (other.second == id->second && identities.count(other.first) != 0)
                return identities[path] = identities[other.first];
        }
    }
    std::uint64_t fresh = 1;
    for (const auto& known : identities)
        fresh = std::max(fresh, known.second + 1);
    identities[path] = fresh;
    return fresh;
}

}  // namespace

LoadStatus readFilePieces(const char* path, TakePiece take, void* context, unsigned* nameCount,
                          FileIdentity* identity, OpenFailure* whyNotOpened)
{
    letTheRivalAct("load", path);
    world().loads.emplace_back(path);
    world().heldAtLoads.push_back(world().heldFolder);
    if (world().links.count(path) != 0)
        return LoadStatus::link;
    const auto found = world().files.find(path);
    if (found == world().files.end() || world().unloadable.count(path) != 0) {
        const auto why = world().openFailures.find(path);
        if (whyNotOpened != nullptr)
            *whyNotOpened = why != world().openFailures.end() ? why->second : OpenFailure::other;
        return LoadStatus::openFailed;
    }
    // Handed over in small pieces, so that the run's scan goes on across them as it does through the real buffer.
    const std::string& bytes = found->second;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = std::min<std::size_t>(bytes.size() - at, 100);
        auto* copy = static_cast<unsigned char*>(std::malloc(size));
        std::memcpy(copy, bytes.data() + at, size);
        const bool more = take(copy, size, context);
        std::free(copy);
        at += size;
        if (!more)
            break;
    }
    *identity = {0, identityOf(path)};
    // Paths of one id are names of one file.
    *nameCount = 1;
    const auto id = world().fileIds.find(path);
    if (id != world().fileIds.end()) {
        *nameCount = 0;
        for (const auto& other : world().fileIds)
            *nameCount += other.second == id->second && world().files.count(other.first) != 0 ? 1 : 0;
    }
    return LoadStatus::loaded;
}

namespace {

std::string bareName(const std::string& path)
{
    return path.substr(path.rfind('\\') + 1);
}

// Where in the listing the entry just handed out stands: the last one handed out bearing the old name.
std::size_t positionOf(const std::string& name)
{
    auto& listing = world().listing;
    for (std::size_t i = listing.size(); i > 0; --i) {
        if (listing[i - 1] == name)
            return i - 1;
    }
    return listing.size();
}

}  // namespace

RenameStatus renameNoReplace(const char* oldPath, const char* newPath, RenameFault* fault)
{
    letTheRivalAct("rename", newPath);
    auto& files = world().files;
    world().renames.emplace_back(oldPath, newPath);
    const auto refusal = world().refusals.find(newPath);
    if (refusal != world().refusals.end()) {
        const auto why = world().renameFaults.find(newPath);
        if (fault != nullptr && refusal->second == RenameStatus::failed)
            *fault = why != world().renameFaults.end() ? why->second : RenameFault{};
        return refusal->second;
    }
    if (files.count(newPath) != 0)
        return RenameStatus::targetExists;
    const auto found = files.find(oldPath);
    if (found == files.end())
        return RenameStatus::sourceGone;
    files[newPath] = found->second;
    files.erase(oldPath);
    if (world().links.erase(oldPath) != 0)
        world().links.insert(newPath);
    const std::uint64_t identity = identityOf(oldPath);
    world().identities.erase(oldPath);
    world().identities[newPath] = identity;
    const std::size_t position = positionOf(bareName(oldPath));
    auto& listing = world().listing;
    if (world().reappearance == scripted::Reappearance::next && position < listing.size())
        listing.insert(listing.begin() + static_cast<long>(position + 1), bareName(newPath));
    if (world().reappearance == scripted::Reappearance::afterOneMore && position + 1 < listing.size())
        listing.insert(listing.begin() + static_cast<long>(position + 2), bareName(newPath));
    if (world().reappearance == scripted::Reappearance::atTheEnd)
        listing.push_back(bareName(newPath));
    return RenameStatus::renamed;
}

SecondNameStatus removeSecondName(const char* oldPath, const char* newPath)
{
    letTheRivalAct("removeSecondName", oldPath);
    auto& ids = world().fileIds;
    if (world().files.count(oldPath) == 0)
        return SecondNameStatus::oldGone;
    if (world().files.count(newPath) == 0)
        return SecondNameStatus::notSecondName;
    if (ids.count(oldPath) == 0 || ids.count(newPath) == 0 || ids.at(oldPath) != ids.at(newPath))
        return SecondNameStatus::notSecondName;
    if (world().removalRefusals.count(oldPath) != 0)
        return SecondNameStatus::failed;
    // The name that stays bears the file of the one removed.
    identityOf(newPath);
    world().files.erase(oldPath);
    ids.erase(oldPath);
    world().identities.erase(oldPath);
    world().removals.emplace_back(oldPath);
    return SecondNameStatus::removed;
}

bool isEmptyFile(const char* path)
{
    letTheRivalAct("isEmptyFile", path);
    const auto found = world().files.find(path);
    return found != world().files.end() && found->second.empty();
}

bool readFileState(const char* path, FileState* state)
{
    letTheRivalAct("readFileState", path);
    const auto found = world().files.find(path);
    if (found == world().files.end())
        return false;
    const auto changed = world().changeTimes.find(path);
    state->size = found->second.size();
    state->changeTime = changed != world().changeTimes.end() ? changed->second : 0;
    return true;
}

void pauseFor(unsigned milliseconds)
{
    world().pauses.push_back(milliseconds);
    letTheRivalAct("pause", "");
}

bool isNameGone(const char* path)
{
    letTheRivalAct("isNameGone", path);
    return world().files.count(path) == 0 && world().unloadable.count(path) == 0;
}

NameBears whatNameBears(const char* path, const FileIdentity& identity)
{
    letTheRivalAct("whatNameBears", path);
    if (world().links.count(path) != 0)
        return NameBears::link;
    if (world().files.count(path) == 0)
        return NameBears::nothing;
    return identityOf(path) == identity.file ? NameBears::sameFile : NameBears::otherFile;
}

void* allocateZeroed(std::size_t count, std::size_t size)
{
    if (world().refusedAllocations.count(++world().allocations) != 0)
        return nullptr;
    void* memory = std::calloc(count, size);
    if (memory != nullptr)
        ++world().liveAllocations;
    return memory;
}

void releaseMemory(void* memory)
{
    if (memory != nullptr)
        --world().liveAllocations;
    std::free(memory);
}

void waitForKey()
{
}

struct FolderLock {
    int unused;
};

FolderLockStatus lockFolder(const char*, bool wait, FolderLock** lock)
{
    auto& answers = world().lockAnswers;
    FolderLockStatus status = FolderLockStatus::held;
    if (!answers.empty()) {
        status = answers.front();
        answers.erase(answers.begin());
    }
    world().lockWaits.push_back(wait);
    if (status == FolderLockStatus::held)
        *lock = new FolderLock{0};
    return status;
}

void unlockFolder(FolderLock* lock)
{
    delete lock;
}
