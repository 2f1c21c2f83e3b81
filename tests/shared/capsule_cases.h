// The capsule files that the console's end-to-end suite and the page's browser suite both run, with what each must
// say of them, so that the tool and the page are held to one table.
#pragma once

#include "capsule_fixture.h"
#include "expected_text.h"

#include <string>
#include <vector>

namespace fixture {

// What becomes of a capsule's stored name: none found, given to the file (by the tool; the page gives it to a
// saved copy), found but not applicable, found but refused as the name of a program or settings file, or found but
// refused as no capsule's name.
enum class NameOutcome { none, given, notApplicable, programOrSettings, notCapsuleName };

struct CapsuleCase {
    std::string what;
    std::string fileName;
    std::string bytes;
    std::string readerLines;  // what the reader says before any name, such as "Not found guidTag !!!\n"
    NameOutcome outcome;
    std::string shownName;  // the stored name as the "===>" line shows it
};

inline std::vector<CapsuleCase> capsuleCases()
{
    const std::string noGuid = "Not found guidTag !!!\n";
    const std::string noMarker = "Not found biosTag !!!\n";
    const auto notApplicable = [](const std::string& fileName, const std::string& stored, const std::string& shown) {
        return CapsuleCase{"the stored name \"" + shown + "\"", fileName, namedImage(stored), "",
                           NameOutcome::notApplicable, shown};
    };
    const auto programOrSettings = [](const std::string& fileName, const std::string& stored) {
        return CapsuleCase{"the stored name \"" + stored + "\", which would run, load or be read as settings",
                           fileName, namedImage(stored), "", NameOutcome::programOrSettings, stored};
    };
    const auto notCapsuleName = [](const std::string& fileName, const std::string& stored) {
        return CapsuleCase{"the stored name \"" + stored + "\", which is no capsule's name", fileName,
                           namedImage(stored), "", NameOutcome::notCapsuleName, stored};
    };
    const auto given = [](const std::string& fileName, const std::string& stored) {
        return CapsuleCase{"the capsule's name \"" + stored + "\"", fileName, namedImage(stored), "",
                           NameOutcome::given, stored};
    };
    std::vector<CapsuleCase> cases = {
        {"a stored name", "X.CAP", namedImage("ABCDEFGH.CAP"), "", NameOutcome::given, "ABCDEFGH.CAP"},
        {"a GUID that is not at a multiple of 8", "MISALIGNED.CAP",
         image(1024, {{68, guidTag()}, {300, biosTag()}, {445, nameField("ABCDEFGH.CAP")}}), noGuid,
         NameOutcome::given, "ABCDEFGH.CAP"},
        {"an empty file", "EMPTY.CAP", "",
         noGuid + noMarker +
             "EMPTY.CAP is empty: it holds 0 bytes, as a download that did not finish leaves it. Download it again.\n",
         NameOutcome::none, ""},
        {"macOS's own data about a file", "._X.CAP", appleDoubleFile(),
         noGuid + noMarker + "._X.CAP is macOS's own data about X.CAP, not a capsule: nothing to do.\n",
         NameOutcome::none, ""},
        {"a capsule named as macOS's data is", "._REAL.CAP", namedImage("REAL.CAP"), "", NameOutcome::given,
         "REAL.CAP"},
        {"no GUID and no marker", "ZEROS.CAP", std::string(4096, '\0'), noGuid + noMarker, NameOutcome::none, ""},
        {"a marker only before the GUID", "EARLY.CAP",
         image(1024, {{16, biosTag()}, {161, nameField("EARLY.CAP")}, {64, guidTag()}}), noMarker,
         NameOutcome::none, ""},
        {"a marker too near the end", "CUT.CAP", image(400, {{64, guidTag()}, {300, biosTag()}}), noMarker,
         NameOutcome::none, ""},
        notApplicable("BACKSLASH.CAP", "..\\EVIL.CAP", "..\\EVIL.CAP"),
        notApplicable("SLASH.CAP", "../EVIL.CAP", "../EVIL.CAP"),
        notApplicable("COLON.CAP", "C:EVIL.CAP", "C:EVIL.CAP"),
        notApplicable("DOTS.CAP", "..", ".."),
        notApplicable("NONE.CAP", "", ""),
        notApplicable("DEVICE.CAP", "CON.CAP", "CON.CAP"),
        notApplicable("TRAILING.CAP", "TRAILING.", "TRAILING."),
        notApplicable("WILDCARD.CAP", "A?.CAP", "A?.CAP"),
        notApplicable("ESCAPES.CAP", "\x1B[2J\x1B]0;X\x07", "\\x1B[2J\\x1B]0;X\\x07"),
        notApplicable("DEVICE0.CAP", "LPT0", "LPT0"),
        programOrSettings("LIBRARY.CAP", "version.dll"),
        programOrSettings("PROGRAM.CAP", "x.CAP.exe"),
        programOrSettings("SCRIPT.CAP", "update.bat"),
        programOrSettings("FOLDER.CAP", "desktop.ini"),
        programOrSettings("LOGIN.CAP", ".profile"),
        notApplicable("CONIN.CAP", "CONIN$", "CONIN$"),
        notApplicable("CONOUT.CAP", "conout$.CAP", "conout$.CAP"),
        given("THEMECAP.CAP", "X.THEME.CAP"),
        given("TWODOTS.CAP", "A.B.CAP"),
        given("BOARD.CAP", "X570AP.CAP"),
        given("BARE.CAP", "BIOS"),
        notCapsuleName("CAPTHEME.CAP", "X.CAP.theme"),
        notCapsuleName("DASH.CAP", "-rf"),
        notCapsuleName("CONFIG.CAP", "a.exe.config"),
        notCapsuleName("LOCAL.CAP", "a.exe.local"),
    };
    // Names that Windows or a shell acts on, that no list of programs and settings holds.
    for (const std::string extension :
         {"theme", "themepack", "gadget", "shb", "shs", "diagcab", "xbap", "msu", "appxbundle", "msixbundle",
          "website", "search-ms", "ws", "vb", "bas", "ins", "isp", "its", "cnt", "hpj", "cer", "crt", "der", "ade",
          "adp", "mde", "mdb", "prf", "pcd", "tmp", "xll", "jnlp", "wsb", "psc1", "ps2", "msh", "mshxml", "vhd",
          "vhdx", "iso", "img", "rdp", "py", "pyw", "mht", "htm", "docm", "xlsm", "desktop", "sh"})
        cases.push_back(notCapsuleName("AS-" + extension + ".CAP", "X." + extension));
    return cases;
}

// What the console run prints for the case after its banner.
inline std::string consoleText(const CapsuleCase& c)
{
    switch (c.outcome) {
    case NameOutcome::none:
        // The run names a file after the reader's lines, where they do not name it already.
        if (c.readerLines.find(c.fileName) == std::string::npos)
            return noStoredNameText(c.fileName, c.readerLines);
        break;
    case NameOutcome::given:
        return c.readerLines + renamedText(c.fileName, c.shownName);
    case NameOutcome::notApplicable:
        return c.readerLines + keptNameText(c.fileName, c.shownName, "its stored name is not a valid file name");
    case NameOutcome::programOrSettings:
        return c.readerLines + keptNameText(c.fileName, c.shownName,
                                            "its stored name would make it a program or settings file, not a capsule");
    case NameOutcome::notCapsuleName:
        return c.readerLines + keptNameText(c.fileName, c.shownName,
                                            "its stored name is not a capsule's name, which ends in .CAP or has no "
                                            "extension. Download the update again from the board's maker");
    }
    return c.readerLines;
}

// What the page shows for the case: the same words up to the rename, which the page leaves to a saved copy; the
// run's line naming a file without a stored name is the console's alone, as each card names its file.
inline std::string pageText(const CapsuleCase& c)
{
    if (c.outcome == NameOutcome::given)
        return c.readerLines + storedNameText(c.fileName, c.shownName);
    if (c.outcome == NameOutcome::none)
        return c.readerLines;
    return consoleText(c);
}

}  // namespace fixture
