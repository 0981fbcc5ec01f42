// The starting access of everyone in the organisation, for a new or newly shared vault.
interface EveryoneSelectProps {
  id: string;
  word: string; // "family" or "team"
  noneLabel: string;
  value: number;
  onChange: (value: number) => void;
}

export function EveryoneSelect({ id, word, noneLabel, value, onChange }: EveryoneSelectProps) {
  return (
    <div className="field">
      <label htmlFor={id}>Everyone in the {word} (except guests) gets</label>
      <select id={id} className="in" value={value} onChange={(e) => onChange(Number(e.target.value))}>
        <option value={0}>{noneLabel}</option>
        <option value={1}>View only</option>
        <option value={3}>View &amp; copy</option>
        <option value={63}>View &amp; edit</option>
      </select>
    </div>
  );
}
