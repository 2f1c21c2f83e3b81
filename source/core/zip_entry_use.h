// Which entries of a chosen zip the page takes up, and what it says of a zip or an entry whose data it cannot read.
#pragma once

#include "file_report.h"
#include "zip_directory.h"

// Whether the page takes up an entry: a file, not a folder, whose name ends in .CAP, or whose shown name does where
// its name cannot be used, so that such an entry is said to be damaged rather than passed over in silence.
bool isCapsuleEntry(const ZipEntry& entry);

// Whether the data of an entry the page takes up cannot be read, and then the problem that says why: encrypted,
// damaged (its sizes, its offset or its name contradict the archive), or packed by a method the page cannot unpack.
bool isUnreadableEntry(const ZipEntry& entry, ZipEntryProblem* problem);

// The name the page's lines and cards give an entry: its name, or its shown name where that cannot be used.
const char* entryLineName(const ZipEntry& entry);

// What the page says of a zip in which it took up no entry, by how the walk over the directory ended: a walk that
// met a damaged record could not read the zip, one that read every record found no capsule in it.
ZipProblem zipProblemWithoutEntries(ZipEntryStatus walkEnd);
