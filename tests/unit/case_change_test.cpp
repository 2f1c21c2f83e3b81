// Tests of a change of case against a scripted platform: what each answer of each step's rename leads to.
#include "case_change.h"

#include "capsule_fixture.h"
#include "scripted_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using scripted::world;

// Each step's rename is answered in each way it can be (a refusal by the name it goes to, or the file there), and
// the change goes on or ends as its table says: the renames asked for in order and the outcome, every row of the
// table once, the looks at a second name and at an empty file included.
TEST(CaseChange, EachAnswerOfEachStepGoesOnOrEnds)
{
    using Renames = std::vector<std::pair<std::string, std::string>>;
    const std::string folder = "D:\\Downloads";
    const std::string oldPath = folder + "\\x.cap";
    const std::string temporaryPath = folder + "\\X.CAP.renaming";
    const std::string newPath = folder + "\\X.CAP";
    const std::string image = fixture::namedImage("X.CAP");
    const Renames toTemporary = {{oldPath, temporaryPath}};
    const Renames toStored = {{oldPath, temporaryPath}, {temporaryPath, newPath}};
    const Renames back = {{oldPath, temporaryPath}, {temporaryPath, newPath}, {temporaryPath, oldPath}};
    struct Case {
        const char* what;
        std::map<std::string, RenameStatus> refusals;  // the name a rename goes to -> how it is refused
        std::map<std::string, std::string> inTheWay;   // files there besides the capsule
        std::map<std::string, int> fileIds;            // names of one file
        unsigned nameCount;
        NameOutcome outcome;
        Renames renames;
    };
    const Case cases[] = {
        {"both steps renamed", {}, {}, {}, 1, NameOutcome::renamed, toStored},
        {"temporary name taken", {}, {{temporaryPath, "another file"}}, {}, 1, NameOutcome::failed, toTemporary},
        {"temporary name taken by an empty file", {}, {{temporaryPath, ""}}, {}, 1, NameOutcome::temporaryNameEmpty,
         toTemporary},
        {"temporary name the file's own second name", {}, {{temporaryPath, image}},
         {{oldPath, 1}, {temporaryPath, 1}}, 2, NameOutcome::renamed, toStored},
        {"gone before the first step", {{temporaryPath, RenameStatus::sourceGone}}, {}, {}, 1, NameOutcome::gone,
         toTemporary},
        {"first step failed", {{temporaryPath, RenameStatus::failed}}, {}, {}, 1, NameOutcome::failed, toTemporary},
        {"stored name taken, back", {}, {{newPath, "another file"}}, {}, 1, NameOutcome::targetExists, back},
        {"stored name the file's own second name", {}, {{newPath, image}}, {{temporaryPath, 1}, {newPath, 1}}, 2,
         NameOutcome::renamed, toStored},
        {"stored name a second name of a file read under one name", {}, {{newPath, image}},
         {{temporaryPath, 1}, {newPath, 1}}, 1, NameOutcome::targetExists, back},
        {"gone before the second step", {{newPath, RenameStatus::sourceGone}}, {}, {}, 1, NameOutcome::gone, toStored},
        {"second step failed, back", {{newPath, RenameStatus::failed}}, {}, {}, 1, NameOutcome::failed, back},
        {"stored name taken, the old one too", {{oldPath, RenameStatus::targetExists}}, {{newPath, "another file"}},
         {}, 1, NameOutcome::leftTemporaryName, back},
        {"stored name taken, gone before the way back", {{oldPath, RenameStatus::sourceGone}},
         {{newPath, "another file"}}, {}, 1, NameOutcome::gone, back},
        {"stored name taken, the way back failed", {{oldPath, RenameStatus::failed}}, {{newPath, "another file"}}, {},
         1, NameOutcome::leftTemporaryName, back},
        {"second step failed, the old name taken",
         {{newPath, RenameStatus::failed}, {oldPath, RenameStatus::targetExists}}, {}, {}, 1,
         NameOutcome::leftTemporaryName, back},
        {"second step failed, gone before the way back",
         {{newPath, RenameStatus::failed}, {oldPath, RenameStatus::sourceGone}}, {}, {}, 1, NameOutcome::gone, back},
        {"second step failed, the way back too", {{newPath, RenameStatus::failed}, {oldPath, RenameStatus::failed}},
         {}, {}, 1, NameOutcome::leftTemporaryName, back},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        world().files = c.inTheWay;
        world().files[oldPath] = image;
        world().refusals = c.refusals;
        world().fileIds = c.fileIds;
        EXPECT_EQ(renameCaseOnly(folder.c_str(), oldPath.c_str(), newPath.c_str(), "X.CAP", c.nameCount, true),
                  c.outcome);
        EXPECT_EQ(world().renames, c.renames);
    }
}

TEST(CaseChange, TemporaryPathOverTheLimitAsksForNoRename)
{
    world() = scripted::World{};
    // The folder and the stored name fit the limit of 259; with the temporary ending they would not.
    const std::string folder = "D:\\" + std::string(250, 'F');
    world().files[folder + "\\x.cap"] = fixture::namedImage("X.CAP");
    EXPECT_EQ(renameCaseOnly(folder.c_str(), (folder + "\\x.cap").c_str(), (folder + "\\X.CAP").c_str(), "X.CAP", 1,
                             true),
              NameOutcome::temporaryPathTooLong);
    EXPECT_TRUE(world().renames.empty());
}
