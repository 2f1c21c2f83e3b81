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

// The "===>" line and the empty line alone, as the page shows them for a name that it gives only to a saved copy.
inline std::string storedNameText(const std::string& shownOld, const std::string& shownNew)
{
    return shownOld + " ===> " + shownNew + "\n\n";
}

}  // namespace fixture
