// The page's words: its elements, names shown as text that nothing can reorder, and the sentences of the lines
// file (its own notes among them) with their fields filled in.

import { pageNotes } from "line-sentences";

export function element(tag, className, ...children) {
    const node = document.createElement(tag);
    if (className)
        node.className = className;
    node.append(...children);
    return node;
}

// A name the user or an image chose, isolated so that no right-to-left or override character in it can reorder
// the text around it; always text, never markup.
export function isolated(name) {
    return element("bdi", "name", name);
}

// A sentence of the lines file with its fields filled in: the values of names isolated, the others as text.
export function filled(text, values = {}, names = ["name", "folder", "joined", "spaced"]) {
    const parts = [];
    let rest = text;
    for (let match = /\{([a-z]+)\}/.exec(rest); match; match = /\{([a-z]+)\}/.exec(rest)) {
        if (!(match[1] in values))
            throw new Error(`unfilled {${match[1]}}`);
        const value = String(values[match[1]]);
        parts.push(rest.slice(0, match.index), names.includes(match[1]) ? isolated(value) : value);
        rest = rest.slice(match.index + match[0].length);
    }
    parts.push(rest);
    return parts;
}

// One of the page's own notes, filled in, as the children of an element.
export function note(name, values = {}) {
    return filled(pageNotes[name].page, values);
}
