// A change of case only, as a table of its steps and of what each answer of a rename leads to.
#include "case_change.h"

#include "looks_again.h"
#include "paths.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

// Nothing but a temporary name tells the case apart on every system: a file system that ignores case may call the
// new name taken by the file itself, may report success for a rename that changed nothing, or give one file two
// inode numbers. So the file goes to the temporary name and on to the stored one, each step without replacing, and
// back to the name it came with where the stored one cannot be had.
namespace {

// The way back has two steps of its own, since a file back under its old name says why it is there: its stored name
// was taken, or could not be had.
enum class CaseStep { toTemporaryName, toStoredName, backAfterTaken, backAfterFailure, done };

enum class CaseName { old, temporary, stored };

// What a step renames, and the name that another copy of the tool may have moved the file to meanwhile, which the
// looks after its answer ask about.
struct CaseStepNames {
    CaseName from;
    CaseName to;
    CaseName sought;
};

// In the order of CaseStep.
constexpr CaseStepNames stepNames[] = {
    {CaseName::old, CaseName::temporary, CaseName::temporary},
    {CaseName::temporary, CaseName::stored, CaseName::stored},
    {CaseName::temporary, CaseName::old, CaseName::stored},
    {CaseName::temporary, CaseName::old, CaseName::stored},
};

// What is looked at before an answer stands: nothing; the sought name (lookAgain); the temporary name as an empty
// file in the way where it is one, which is most likely the placeholder of a cut-off run (judgeEmptyFileInTheWay),
// and as the sought name otherwise; the sought name as the file's second name (finishCutOffMove).
enum class CaseLook { none, again, emptyTemporaryName, secondName };

// An answer to a step's rename: the look, and the outcome that stands where it finds nothing else; the change goes
// on with next where that comes to goOnAt, and ends with it otherwise.
struct CaseRule {
    CaseStep step;
    RenameStatus answer;
    CaseLook look;
    NameOutcome outcome;
    CaseStep next;
    NameOutcome goOnAt;
};

// A taken temporary name says nothing about the stored one, so it is never reported as the stored name taken; where
// another copy has just linked the temporary name, the file bears it alone and goes on from there. The stored name
// is looked at only once it was refused: a look before the first step would leave a file system that ignores case
// with the old spelling's file cached under the new one (seen with FUSE under Wine). Where it belongs to another
// file after all (on a file system that tells case apart), or cannot be had, the file goes back to its old name;
// where even that is refused, it is reported under the name it now has, unless another copy has moved it on.
constexpr CaseRule caseRules[] = {
    {CaseStep::toTemporaryName, RenameStatus::renamed, CaseLook::none, NameOutcome::renamed, CaseStep::toStoredName,
     NameOutcome::renamed},
    {CaseStep::toTemporaryName, RenameStatus::targetExists, CaseLook::emptyTemporaryName, NameOutcome::failed,
     CaseStep::toStoredName, NameOutcome::renamed},
    {CaseStep::toTemporaryName, RenameStatus::sourceGone, CaseLook::none, NameOutcome::gone, CaseStep::done,
     NameOutcome::gone},
    {CaseStep::toTemporaryName, RenameStatus::failed, CaseLook::again, NameOutcome::failed, CaseStep::toStoredName,
     NameOutcome::renamed},
    {CaseStep::toStoredName, RenameStatus::renamed, CaseLook::none, NameOutcome::renamed, CaseStep::done,
     NameOutcome::renamed},
    {CaseStep::toStoredName, RenameStatus::targetExists, CaseLook::secondName, NameOutcome::failed,
     CaseStep::backAfterTaken, NameOutcome::failed},
    {CaseStep::toStoredName, RenameStatus::sourceGone, CaseLook::none, NameOutcome::gone, CaseStep::done,
     NameOutcome::gone},
    {CaseStep::toStoredName, RenameStatus::failed, CaseLook::none, NameOutcome::failed, CaseStep::backAfterFailure,
     NameOutcome::failed},
    {CaseStep::backAfterTaken, RenameStatus::renamed, CaseLook::none, NameOutcome::targetExists, CaseStep::done,
     NameOutcome::targetExists},
    {CaseStep::backAfterTaken, RenameStatus::targetExists, CaseLook::again, NameOutcome::leftTemporaryName,
     CaseStep::done, NameOutcome::leftTemporaryName},
    {CaseStep::backAfterTaken, RenameStatus::sourceGone, CaseLook::none, NameOutcome::gone, CaseStep::done,
     NameOutcome::gone},
    {CaseStep::backAfterTaken, RenameStatus::failed, CaseLook::again, NameOutcome::leftTemporaryName, CaseStep::done,
     NameOutcome::leftTemporaryName},
    {CaseStep::backAfterFailure, RenameStatus::renamed, CaseLook::none, NameOutcome::failed, CaseStep::done,
     NameOutcome::failed},
    {CaseStep::backAfterFailure, RenameStatus::targetExists, CaseLook::again, NameOutcome::leftTemporaryName,
     CaseStep::done, NameOutcome::leftTemporaryName},
    {CaseStep::backAfterFailure, RenameStatus::sourceGone, CaseLook::none, NameOutcome::gone, CaseStep::done,
     NameOutcome::gone},
    {CaseStep::backAfterFailure, RenameStatus::failed, CaseLook::again, NameOutcome::leftTemporaryName,
     CaseStep::done, NameOutcome::leftTemporaryName},
};

// Every step has a rule for every answer; one missing would end the change as a rename that failed.
constexpr CaseRule missingRule = {CaseStep::done, RenameStatus::failed, CaseLook::none, NameOutcome::failed,
                                  CaseStep::done, NameOutcome::failed};

const CaseRule& ruleFor(CaseStep step, RenameStatus answer)
{
    const CaseRule* rule = std::find_if(std::begin(caseRules), std::end(caseRules), [&](const CaseRule& row) {
        return row.step == step && row.answer == answer;
    });
    return rule != std::end(caseRules) ? *rule : missingRule;
}

NameOutcome lookAfter(CaseLook look, const char* from, const char* sought, NameOutcome outcome, unsigned nameCount,
                      bool folderLocked, RenameFault* fault)
{
    switch (look) {
    case CaseLook::none:
        break;
    case CaseLook::again:
        return lookAgain(from, sought, outcome);
    case CaseLook::emptyTemporaryName:
        return isEmptyFile(sought) ? judgeEmptyFileInTheWay(from, sought, NameOutcome::temporaryNameEmpty, outcome,
                                                            folderLocked, fault)
                                   : lookAgain(from, sought, outcome);
    case CaseLook::secondName:
        return secondNameOutcome(finishCutOffMove(from, sought, nameCount), outcome);
    }
    return outcome;
}

}  // namespace

NameOutcome renameCaseOnly(const char* folder, const char* oldPath, const char* newPath, const char* newName,
                           unsigned nameCount, bool folderLocked, RenameFault* fault)
{
    char temporaryName[storedNameCapacity + sizeof temporaryNameEnding];
    std::snprintf(temporaryName, sizeof temporaryName, "%s%s", newName, temporaryNameEnding);
    char temporaryPath[pathCapacity];
    if (!joinPath(temporaryPath, sizeof temporaryPath, folder, pathSeparator, temporaryName) ||
        !isWithinPathLimit(temporaryPath))
        return NameOutcome::temporaryPathTooLong;
    // In the order of CaseName.
    const char* const paths[] = {oldPath, temporaryPath, newPath};
    const auto path = [&paths](CaseName name) { return paths[static_cast<unsigned>(name)]; };
    // The refusal said is the first one: the way back is taken because of it, and a way back refused in turn leaves
    // the file under its temporary name for that same reason.
    RenameFault first{};
    bool refused = false;
    CaseStep step = CaseStep::toTemporaryName;
    for (;;) {
        const CaseStepNames& names = stepNames[static_cast<unsigned>(step)];
        RenameFault stepFault{};
        const RenameStatus answer = renameNoReplace(path(names.from), path(names.to), &stepFault);
        if (answer == RenameStatus::failed && !refused) {
            first = stepFault;
            refused = true;
        }
        const CaseRule& rule = ruleFor(step, answer);
        RenameFault lookFault{};
        const NameOutcome outcome = lookAfter(rule.look, path(names.from), path(names.sought), rule.outcome,
                                              nameCount, folderLocked, &lookFault);
        // A look that tried the rename once more and was refused says why in turn.
        const bool lookRefused = lookFault.refusal != RenameRefusal::other || lookFault.systemWords[0] != '\0';
        if (!refused && lookRefused && (outcome == NameOutcome::failed || outcome == NameOutcome::leftTemporaryName)) {
            first = lookFault;
            refused = true;
        }
        if (fault != nullptr && refused)
            *fault = first;
        if (rule.next == CaseStep::done || outcome != rule.goOnAt)
            return outcome;
        step = rule.next;
    }
}
