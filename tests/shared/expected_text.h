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

// The reader's line of a file it does not open, then the line that says why a link keeps its name.
inline std::string linkText(const std::string& shownName)
{
    return "Open BIOS.CAP Fail !!\n" + shownName +
           " keeps its name: it is a link, and the tool renames only files themselves. Copy the file it leads to into "
           "this folder instead.\n\n\n";
}

// The "===>" line and the empty line, then the line of a file that another program swapped for what the new name
// now bears: "a link", "another file", or nothing ("").
inline std::string changedText(const std::string& shownOld, const std::string& newName, const std::string& nowBears)
{
    const std::string bears = nowBears.empty() ? "no file is named " + newName + " now"
                                               : newName + " is now " + nowBears + ", not the file that was read";
    return shownOld + " ===> " + newName + "\n\n" + shownOld + " changed while the tool was at work on it: " +
           bears + ". Look at the folder before you copy anything to the stick.\n\n\n";
}

// The "===>" line and the empty line alone, as the page shows them for a name that it gives only to a saved copy.
inline std::string storedNameText(const std::string& shownOld, const std::string& shownNew)
{
    return shownOld + " ===> " + shownNew + "\n\n";
}

// The reader's lines of an image in which no stored name was found, then the run's line that names the file.
inline std::string noStoredNameText(const std::string& shownName, const std::string& readerLines)
{
    return readerLines + shownName + " keeps its name: no stored name was found in it.\n\n\n";
}

inline std::string noStoredNameText(const std::string& shownName)
{
    return noStoredNameText(shownName, "Not found guidTag !!!\nNot found biosTag !!!\n");
}

// The reader's line of a file that could not be read whole, then the run's line that names it.
inline std::string notReadWholeText(const std::string& shownName)
{
    return "Read file Fail\n" + shownName + " keeps its name: it could not be read whole.\n\n\n";
}

// The reader's line of a file that could not be opened, then the run's line that names it and says why: "" where
// the system does not tell, else the reason's words, such as "it is not a regular file".
inline std::string notOpenedText(const std::string& shownName, const std::string& why)
{
    return "Open BIOS.CAP Fail !!\n" + shownName + " keeps its name: it could not be opened" +
           (why.empty() ? "" : ", since " + why) + ".\n\n\n";
}

}  // namespace fixture
