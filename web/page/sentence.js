// The grammar of a sentence of the lines file and of its languages' files: plain text, `code`, **a button's name**,
// {value} and {count|one=# file|other=# files} (the forms of a count by its plural category, # the number). The
// page, its build and the check of the languages' files all read sentences through this one reader.

// The parts of a sentence: { text }, { code }, { button }, { value } or { count, forms }; throws on a sentence that
// does not keep the grammar (a stray brace, backtick or pair of asterisks; a count's form that is not
// "category=words with #", a category twice, no "other"), naming the fault in a code of its own.
export function sentenceParts(sentence) {
    const parts = [];
    const pattern = /`([^`]*)`|\*\*([^*]+)\*\*|\{([a-z]+)(?:\|([^{}]*))?\}/g;
    let at = 0;
    for (const match of sentence.matchAll(pattern)) {
        if (match.index > at)
            parts.push({ text: sentence.slice(at, match.index) });
        if (match[1] !== undefined)
            parts.push({ code: match[1] });
        else if (match[2] !== undefined)
            parts.push({ button: match[2] });
        else if (match[4] === undefined)
            parts.push({ value: match[3] });
        else
            parts.push({ count: match[3], forms: countForms(match[4], sentence) });
        at = match.index + match[0].length;
    }
    if (at < sentence.length)
        parts.push({ text: sentence.slice(at) });
    for (const part of parts) {
        if (part.text !== undefined && /[{}`]|\*\*/.test(part.text))
            throw new Error(`stray-markup: ${sentence}`);
    }
    return parts;
}

function countForms(list, sentence) {
    const forms = {};
    for (const form of list.split("|")) {
        const match = /^([a-z]+)=(.*)$/.exec(form);
        if (!match || match[1] in forms || !match[2].includes("#"))
            throw new Error(`count-form: ${sentence}`);
        forms[match[1]] = match[2];
    }
    if (!("other" in forms))
        throw new Error(`count-without-other: ${sentence}`);
    return forms;
}

// What a translation keeps exactly as the English has it: the names of its values and counts and the code it shows,
// in any order, and how many buttons it names.
export function sentenceFrame(sentence) {
    const parts = sentenceParts(sentence);
    const kept = parts.flatMap((part) => part.value !== undefined ? [`{${part.value}}`]
        : part.count !== undefined ? [`{${part.count}|…}`] : part.code !== undefined ? [`\`${part.code}\``] : []);
    return [...kept.sort(), `${parts.filter((part) => part.button !== undefined).length} buttons`].join(" ");
}
