// One secret, character by character in large type, each over its position.
import { ModalDialog } from '../components/ModalDialog';

export function charClass(ch: string): 'digit' | 'letter' | 'other' {
  if (/^\p{Nd}$/u.test(ch)) return 'digit';
  if (/^\p{L}$/u.test(ch)) return 'letter';
  return 'other';
}

export function LargeTypeDialog({ title, value, onClose }: { title: string; value: string; onClose: () => void }) {
  const chars = Array.from(value);
  return (
    <ModalDialog onClose={onClose} wide label={`Large type: ${title}`}>
      <h2>{title}</h2>
      <div className="large-type">
        {chars.map((ch, i) => (
          <span key={i} className={`lt-cell lt-${charClass(ch)}`}>
            <span className="lt-char">{ch === ' ' ? '␣' : ch}</span>
            <span className="lt-pos">{i + 1}</span>
          </span>
        ))}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn primary" onClick={onClose}>
          Done
        </button>
      </div>
    </ModalDialog>
  );
}
