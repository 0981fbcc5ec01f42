import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

// An action offered in a message, such as "Undo"; the message goes once it is pressed.
export interface ToastAction {
  label: string;
  run: () => void;
}
type Toast = (text: string, bad?: boolean, action?: ToastAction) => void;
const ToastContext = createContext<Toast>(() => {});

interface Message {
  id: number;
  text: string;
  bad: boolean;
  action?: ToastAction;
}

// Messages stack at the bottom centre; each leaves on its own timer (red ones, and ones that offer
// an action, stay longer).
export function ToastProvider({ children }: { children: ReactNode }) {
  const [messages, setMessages] = useState<Message[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const all = timers.current;
    return () => all.forEach(clearTimeout);
  }, []);

  const toast = useCallback<Toast>((text, bad = false, action) => {
    const id = nextId.current++;
    setMessages((m) => [...m, { id, text, bad, action }]);
    const timer = setTimeout(
      () => {
        timers.current.delete(timer);
        setMessages((m) => m.filter((x) => x.id !== id));
      },
      bad || action ? 6000 : 3200,
    );
    timers.current.add(timer);
  }, []);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div id="toast" aria-live="polite">
        {messages.map((m) => (
          <div key={m.id} className={m.bad ? 'toast bad' : 'toast'}>
            {m.text}
            {m.action && (
              <button
                type="button"
                className="toast-action"
                onClick={() => {
                  setMessages((all) => all.filter((x) => x.id !== m.id));
                  m.action!.run();
                }}
              >
                {m.action.label}
              </button>
            )}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): Toast {
  return useContext(ToastContext);
}
