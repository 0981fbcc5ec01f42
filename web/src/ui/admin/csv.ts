// The administration exports: CSV text (fields that could start a spreadsheet formula are
// defused with a leading apostrophe; rows end with CR LF) and saving it as a download.
const formulaStart = /^[=+\-@\t\r]/;

function defuse(value: string): string {
  return formulaStart.test(value) ? `'${value}` : value;
}

// The general writer: quotes only where a field needs it.
export function csvField(value: string): string {
  const v = defuse(value);
  return /[",\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v;
}

export function csvText(rows: string[][]): string {
  return rows.map((r) => r.map(csvField).join(',')).join('\r\n');
}

// The activity export encloses every field in quotes.
export function quotedCsvText(rows: string[][]): string {
  return rows.map((r) => r.map((f) => `"${defuse(f).replace(/"/g, '""')}"`).join(',')).join('\r\n') + '\r\n';
}

// The activity file's name keeps letters, digits, underscore, space and hyphen of the organisation name.
export function safeFileStem(name: string): string {
  return name.replace(/[^\p{L}\p{N}_ -]/gu, '');
}

export function downloadText(fileName: string, text: string, type = 'text/csv'): void {
  const url = URL.createObjectURL(new Blob([text], { type: `${type};charset=utf-8` }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
