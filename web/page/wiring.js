// The page's start: what the browser must have, the scanner, and every control wired to its area's functions; the
// worker, made from this same script, starts the core instead.
import { canChooseFolder, carriesFiles, droppedChoice, droppedItems, filesChoice, folderChoice, unreadableDrop }
    from "./choosing.js";
import { rowsToSave, saveByButton, showChoice } from "./results.js";
import { chooseStickAndCopy, showStepsFor, systemOfThisBrowser } from "./stick.js";
import { startScanner, startWorker } from "./worker.js";
import { fillLanguageChoice, languageFor, speak } from "./words.js";

// Shows the one line that says what this browser lacks, and nothing that could not work.
function cannotRun(what) {
    for (const section of ["choose", "results", "stick"])
        document.getElementById(section).hidden = true;
    for (const line of document.querySelectorAll(".cannot-run"))
        line.hidden = line.id !== "cannot-run-" + what;
}

// The file and folder buttons and the drop of files and folders anywhere on the page, each giving take its choice.
function wireChoosing(take) {
    const fileInput = document.getElementById("file-input");
    const folderInput = document.getElementById("folder-input");
    document.getElementById("choose-files").addEventListener("click", () => fileInput.click());
    // The number of the last choice begun, which a drop still being listed compares with its own.
    let choices = 0;
    fileInput.addEventListener("change", () => {
        ++choices;
        take(filesChoice(fileInput.files));
        fileInput.value = "";
    });
    if (canChooseFolder()) {
        document.getElementById("choose-folder").hidden = false;
        document.getElementById("folder-note").hidden = false;
        document.getElementById("choose-folder").addEventListener("click", () => folderInput.click());
        folderInput.addEventListener("change", () => {
            ++choices;
            take(folderChoice(Array.from(folderInput.files)));
            folderInput.value = "";
        });
    }

    const dropZone = document.getElementById("drop-zone");
    document.addEventListener("dragover", (event) => {
        if (!carriesFiles(event))
            return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
        dropZone.classList.add("dragging");
    });
    document.addEventListener("dragleave", (event) => {
        if (event.relatedTarget === null)
            dropZone.classList.remove("dragging");
    });
    document.addEventListener("drop", async (event) => {
        if (!carriesFiles(event))
            return;
        event.preventDefault();
        dropZone.classList.remove("dragging");
        const dropped = droppedItems(event.dataTransfer);
        // A folder takes a while to list; a choice made meanwhile is the newer one, and this drop is dropped.
        const thisChoice = ++choices;
        let choice;
        try {
            choice = await droppedChoice(dropped);
        } catch (error) {
            choice = null;
        }
        if (thisChoice !== choices)
            return;
        if (choice === null)
            take({ files: [], folders: [] }, unreadableDrop());
        else
            take(choice);
    });
}

// The page speaks the first of the browser's languages that it has, and the reader may choose another for this
// visit; the page keeps nothing of the choice.
function startLanguage() {
    const wanted = Array.isArray(navigator.languages) && navigator.languages.length > 0 ? navigator.languages
        : [navigator.language];
    speak(languageFor(wanted));
    const choice = document.getElementById("language");
    fillLanguageChoice(choice);
    choice.addEventListener("change", () => speak(choice.value));
    choice.parentElement.hidden = false;
}

function startPage() {
    startLanguage();
    if (typeof WebAssembly !== "object" || typeof WebAssembly.Memory !== "function")
        return cannotRun("webassembly");
    if (typeof Worker !== "function" || typeof Blob !== "function" || typeof URL.createObjectURL !== "function")
        return cannotRun("workers");

    let started = false;
    // A worker that cannot start is held back by the browser's policy for workers or WebAssembly; one that stops
    // later leaves the line of the card it was reading.
    const onFailure = (why) => {
        if (!started || why === "policy")
            cannotRun("policy");
    };
    const scanner = startScanner(onFailure);

    // Each choice asks a scanner of its own, which the next choice ends.
    wireChoosing((choice, problem) => showChoice(startScanner(onFailure), choice, problem));
    document.getElementById("file-list").addEventListener("click",
        (event) => saveByButton(event.target.closest("button")));
    document.getElementById("copy-to-stick").addEventListener("click",
        () => chooseStickAndCopy(scanner, rowsToSave()));
    const stepsSystem = document.getElementById("steps-system");
    stepsSystem.addEventListener("change", () => showStepsFor(stepsSystem.value));
    showStepsFor(systemOfThisBrowser());

    // The controls show once a worker has started its core, so that none shows where the page cannot work.
    scanner.ask("hello").then(() => {
        started = true;
        document.getElementById("choose").hidden = false;
        document.getElementById("ready").hidden = false;
    }, () => cannotRun("policy"));
}

if (typeof document === "undefined")
    startWorker();
else
    startPage();
