// Asks before emptying Recently deleted; the core deletes, one after another, what the user's
// rights allow and leaves the rest.
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { call } from '../coreCalls';
import { plural } from './filters';

export function EmptyTrashDialog({ count, onClose, onDone }: { count: number; onClose: () => void; onDone?: () => void }) {
  const { core } = useApp();
  const run = useRunAction();
  return (
    <ConfirmDialog
      title="Empty Recently deleted?"
      text={`${count} ${plural(count, 'item')} will be permanently deleted. This can’t be undone.`}
      ok="Empty"
      danger
      onClose={onClose}
      onOk={() =>
        run(async () => {
          await call(core, 'emptyTrash', {});
          onDone?.();
        })
      }
    />
  );
}
