// Which entries of a chosen zip the page takes up, and what it says of a zip or an entry whose data it cannot read.
#include "zip_entry_use.h"

#include "paths.h"

bool isCapsuleEntry(const ZipEntry& entry)
{
    if (entry.isFolder)
        return false;
    return (entry.nameStatus == ZipNameStatus::usable && hasCapExtension(entry.name)) ||
           hasCapExtension(entry.shownName);
}

bool isUnreadableEntry(const ZipEntry& entry, ZipEntryProblem* problem)
{
    if (entry.encrypted)
        *problem = ZipEntryProblem::encrypted;
    else if (entry.nameStatus != ZipNameStatus::usable || entry.damaged)
        *problem = ZipEntryProblem::damaged;
    else if (entry.method == ZipMethod::other)
        *problem = ZipEntryProblem::method;
    else
        return false;
    return true;
}

const char* entryLineName(const ZipEntry& entry)
{
    return entry.nameStatus == ZipNameStatus::usable ? entry.name : entry.shownName;
}

ZipProblem zipProblemWithoutEntries(ZipEntryStatus walkEnd)
{
    return walkEnd == ZipEntryStatus::damaged ? ZipProblem::notReadable : ZipProblem::noCapsule;
}
