// What every page test stands on: a fresh folder, Debian's Chromium started headless in it, a static server of
// the test's own on 127.0.0.1, and a watch over the DevTools protocol of every request and every breach of the
// page's Content-Security-Policy, in the page and in its workers.
"use strict";

const assert = require("assert");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

// Every wait of a test is bounded by this unless it says otherwise, so that a case fails rather than hangs.
const waitLimit = 60000;

// Polls test() until it holds, for at most waitLimit; what says what was waited for when it never does.
async function until(test, what) {
    const deadline = Date.now() + waitLimit;
    while (!test()) {
        if (Date.now() > deadline)
            throw new Error(`waiting for ${what}: ${waitLimit / 1000} s passed`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Chromium from a setting, or the first one on PATH.
function chromiumPath() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const folder of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(folder, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    throw new Error("no chromium on PATH; install Debian's chromium (scripts/install-deps) or set CHROMIUM");
}

// A folder of this run's own for one case, so that two runs at once never meet.
function freshFolder(caseName) {
    return fs.mkdtempSync(path.join(os.tmpdir(), `corvantelis-page-${caseName}-`));
}

async function startBrowser(folder) {
    const puppeteer = require("puppeteer-core");
    // The machine's network is closed: without these, Chromium's own background connections would fail at every
    // start. The sandbox is only left out for root, where Chromium refuses to start with it.
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    return puppeteer.launch({
        executablePath: chromiumPath(),
        headless: true,
        userDataDir: path.join(folder, "profile"),
        args,
        // A loaded machine with two cores may take a while to start a browser beside the other test phases.
        timeout: 2 * waitLimit,
        protocolTimeout: waitLimit,
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
    });
}

function isViolation(text) {
    return /Content[- ]Security[- ]Policy/i.test(text);
}

// Every request that the page and each of its workers make, and every breach of the policy they report.
class Watch {
    constructor() {
        this.requests = [];
        this.violations = [];
        this.workers = 0;
    }

    // Watches one target through its session; the first command goes out before the target is let run.
    attach(session, where) {
        const enabled = [session.send("Network.enable"), session.send("Log.enable"), session.send("Audits.enable")];
        session.on("Network.requestWillBeSent", (event) => this.requests.push({ where, url: event.request.url }));
        session.on("Log.entryAdded", (event) => {
            if (isViolation(event.entry.text))
                this.violations.push(`${where}: ${event.entry.text}`);
        });
        session.on("Audits.issueAdded", (event) => {
            if (event.issue.code !== "ContentSecurityPolicyIssue")
                return;
            const details = event.issue.details.contentSecurityPolicyIssueDetails;
            this.violations.push(`${where}: ${JSON.stringify(details)}`);
        });
        return Promise.all(enabled);
    }

    // Requests other than the document's own; data: and blob: URLs fetch nothing from anywhere.
    strayRequests(documentUrl) {
        const fetchesNothing = (url) => /^(data|blob):/.test(url);
        return this.requests.filter((request) => request.url !== documentUrl && !fetchesNothing(request.url));
    }

    // Nothing but the document itself was requested, once, and nothing breached the policy.
    assertClean(documentUrl) {
        assert.deepStrictEqual(this.strayRequests(documentUrl), [], "the page made requests besides its document");
        assert.strictEqual(this.requests.filter((request) => request.url === documentUrl).length, 1,
            `the document ${documentUrl} was not requested exactly once: ${JSON.stringify(this.requests)}`);
        assert.deepStrictEqual(this.violations, [], "the page reported breaches of its Content-Security-Policy");
    }
}

// A static server on an ephemeral port of 127.0.0.1 with the given files (path to bytes); it records every
// request, and answers any other path with 404.
async function serve(files) {
    const requests = [];
    const server = http.createServer((request, response) => {
        requests.push(request.url);
        const body = files[request.url];
        if (body === undefined) {
            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not here");
            return;
        }
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
        response.end(body);
    });
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", resolve);
    });
    return {
        requests,
        url: (file) => `http://127.0.0.1:${server.address().port}${file}`,
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}

// Opens url in a new tab under the watch; workers are watched from their first instruction on. Anything the page
// throws, and any dialog it opens, fails the case.
async function openPage(browser, url, watch, { beforeLoad } = {}) {
    const page = await browser.newPage();
    page.setDefaultTimeout(waitLimit);
    const problems = [];
    page.on("pageerror", (error) => problems.push(`the page threw: ${error.message}`));
    page.on("dialog", async (dialog) => {
        problems.push(`the page opened a dialog: ${dialog.message()}`);
        await dialog.dismiss();
    });
    page.on("workercreated", (worker) => {
        ++watch.workers;
        watch.attach(worker.client, `worker ${worker.url()}`).catch(() => {});
    });
    const session = await page.createCDPSession();
    await watch.attach(session, "page");
    if (beforeLoad)
        await beforeLoad(page);
    await page.goto(url, { waitUntil: "load" });
    return { page, session, problems };
}

// Downloads go into folder; next() waits for the next one to complete and tells its name.
async function catchDownloads(browser, folder) {
    fs.mkdirSync(folder, { recursive: true });
    const session = await browser.target().createCDPSession();
    const names = new Map();
    const waiting = [];
    const finished = [];
    session.on("Browser.downloadWillBegin", (event) => names.set(event.guid, event.suggestedFilename));
    session.on("Browser.downloadProgress", (event) => {
        if (event.state !== "completed" && event.state !== "canceled")
            return;
        finished.push({ name: names.get(event.guid), state: event.state });
        if (waiting.length > 0)
            waiting.shift()(finished.shift());
    });
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    return {
        next: (limit = waitLimit) => new Promise((resolve, reject) => {
            if (finished.length > 0)
                return resolve(finished.shift());
            const timer = setTimeout(() => reject(new Error("no download completed in time")), limit);
            waiting.push((download) => {
                clearTimeout(timer);
                resolve(download);
            });
        }),
    };
}

module.exports = { waitLimit, until, freshFolder, startBrowser, Watch, serve, openPage, catchDownloads };
