// The console text the tests expect for a renamed file, written once for every test that checks it.
#pragma once

#include <string>

namespace fixture {

// The "===>" line, the empty line, the notice and the two empty lines of a file that got its stored name.
inline std::string renamedText(const std::string& oldName, const std::string& newName)
{
    return oldName + " ===> " + newName + "\n\nThis file has been renamed to " + newName +
           ". To use USB BIOS Quillmere, copy " + newName + " to the root of your USB flash drive.\n\n\n";
}

// The "===>" line and the empty line, then the line that says why the file keeps its name.
inline std::string keptNameText(const std::string& shownOld, const std::string& shownNew, const std::string& reason)
{
    return shownOld + " ===> " + shownNew + "\n\n" + shownOld + " keeps its name: " + reason + ".\n\n\n";
}

// The "===>" line and the empty line, then the line of a file whose stored name is taken by an empty file.
inline std::string emptyBlockerText(const std::string& shownOld, const std::string& newName)
{
    return shownOld + " ===> " + newName + "\n\n" + shownOld + " keeps its name: a file named " + newName +
           " already exists, but it is empty, as an interrupted run may leave it. Delete that empty file and run the "
           "tool again.\n\n\n";
}

// The same for a change of case whose temporary name, the stored name with ".renaming", an empty file bears.
inline std::string emptyTemporaryText(const std::string& shownOld, const std::string& newName)
{
    return shownOld + " ===> " + newName + "\n\n" + shownOld + " keeps its name: a file named " + newName +
           ".renaming already exists, but it is empty, as an interrupted run may leave it. Delete that empty file and "
           "run the tool again.\n\n\n";
}

// The "===>" line and the empty line, then the line of a file that nothing bore any more when it was renamed.
inline std::string goneText(const std::string& shownOld, const std::string& newName)
{
    return shownOld + " ===> " + newName + "\n\n" + shownOld + " is no longer in the folder.\n\n\n";
}

// The "===>" line and the empty line, then the line of a file left under the temporary name of a change of case.
inline std::string leftTemporaryText(const std::string& shownOld, const std::string& newName)
{
    return shownOld + " ===> " + newName + "\n\n" + shownOld + " is now named " + newName +
           ".renaming: it could be given neither " + newName +
           " nor its old name. Run the tool again to finish the rename, once no other file is named " + newName +
           ".\n\n\n";
}

// The "===>" line and the empty line alone, as the page shows them for a name that it gives only to a saved copy.
inline std::string storedNameText(const std::string& shownOld, const std::string& shownNew)
{
    return shownOld + " ===> " + shownNew + "\n\n";
}

}  // namespace fixture
