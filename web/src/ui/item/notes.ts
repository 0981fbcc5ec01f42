// The small markup of item notes: bulleted lists, three heading levels, paragraphs, and inline
// code, bold, italic and links. Everything else is literal text; no markup of the page is ever
// interpreted.
export type Inline =
  | { k: 'text'; text: string }
  | { k: 'code'; text: string }
  | { k: 'bold'; parts: Inline[] }
  | { k: 'italic'; parts: Inline[] }
  | { k: 'link'; label: string; href: string };

export type NoteBlock =
  | { k: 'list'; items: Inline[][] }
  | { k: 'heading'; level: 1 | 2 | 3; parts: Inline[] }
  | { k: 'para'; parts: Inline[] }
  | { k: 'gap' };

const alternatives: { k: 'code' | 'bold' | 'italic' | 'link'; re: RegExp }[] = [
  { k: 'code', re: /^`([^`]+)`/ },
  { k: 'bold', re: /^\*\*([^*]+)\*\*/ },
  { k: 'italic', re: /^\*([^*\s][^*]*)\*/ },
  { k: 'link', re: /^\[([^\]]+)\]\(([^)\s]+)\)/ },
];

// http(s) targets as written; a bare domain gets https://; anything else is no link.
export function noteLinkTarget(target: string): string | null {
  if (/^https?:\/\//i.test(target)) return target;
  if (/^[\w.-]+\.[a-z]{2,}(\/|$)/i.test(target)) return `https://${target}`;
  return null;
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = '';
  const flush = () => {
    if (plain) out.push({ k: 'text', text: plain });
    plain = '';
  };
  let i = 0;
  outer: while (i < text.length) {
    const rest = text.slice(i);
    for (const alt of alternatives) {
      const m = alt.re.exec(rest);
      if (!m) continue;
      flush();
      if (alt.k === 'code') out.push({ k: 'code', text: m[1] });
      else if (alt.k === 'bold') out.push({ k: 'bold', parts: parseInline(m[1]) });
      else if (alt.k === 'italic') out.push({ k: 'italic', parts: parseInline(m[1]) });
      else {
        const href = noteLinkTarget(m[2]);
        out.push(href ? { k: 'link', label: m[1], href } : { k: 'text', text: m[1] });
      }
      i += m[0].length;
      continue outer;
    }
    plain += text[i];
    i += 1;
  }
  flush();
  return out;
}

export function parseNotes(notes: string): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  for (const line of notes.split(/\r?\n/)) {
    const item = /^\s*[-*]\s+(.*)/.exec(line);
    if (item) {
      const last = blocks[blocks.length - 1];
      if (last?.k === 'list') last.items.push(parseInline(item[1]));
      else blocks.push({ k: 'list', items: [parseInline(item[1])] });
      continue;
    }
    const heading = /^(#{1,3})\s+(.*)/.exec(line);
    if (heading) blocks.push({ k: 'heading', level: heading[1].length as 1 | 2 | 3, parts: parseInline(heading[2]) });
    else if (line.trim()) blocks.push({ k: 'para', parts: parseInline(line) });
    else blocks.push({ k: 'gap' });
  }
  return blocks;
}
