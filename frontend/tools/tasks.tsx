// The task list every long-running tool reports into, shown as the bottom
// task bar. A finished task leaves the bar three seconds later; a failed one
// stays until dismissed, so its line is kept as a phrase and worded when
// shown: after a change of language it reads in the new one.
import { X } from 'lucide-react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { say, useT, type Phrase } from '../i18n';
import { usePublishedClearance } from '../app/clearance';

export type TaskStatus = 'running' | 'done' | 'error';

// One phrase, or phrases said one after the other.
export type TaskLabel = Phrase | readonly Phrase[];

export interface Task {
  id: string;
  label: TaskLabel;
  progress?: number | null;
  status: TaskStatus;
}

export const DONE_TASK_LINGER_MS = 3000;

interface TaskQueue {
  tasks: Task[];
  push(task: Task): void;
  update(id: string, changes: Partial<Omit<Task, 'id'>>): void;
  dismiss(id: string): void;
}

const TaskQueueContext = createContext<TaskQueue | null>(null);

export function useTaskQueueContext(): TaskQueue {
  const queue = useContext(TaskQueueContext);
  if (!queue) throw new Error('useTaskQueueContext must be used within a TaskQueueProvider');
  return queue;
}

export function TaskQueueProvider({ children }: { children: ReactNode }) {
  const [tasks, setTasks] = useState<Task[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  // Ids listed right now, kept beside the state so two pushes in one tick see each other.
  const listed = useRef(new Set<string>());

  const dismiss = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    listed.current.delete(id);
    setTasks((list) => list.filter((t) => t.id !== id));
  }, []);

  const scheduleRemoval = useCallback(
    (id: string) => {
      const old = timers.current.get(id);
      if (old) clearTimeout(old);
      timers.current.set(id, setTimeout(() => dismiss(id), DONE_TASK_LINGER_MS));
    },
    [dismiss],
  );

  const push = useCallback(
    (task: Task) => {
      if (listed.current.has(task.id)) return;
      listed.current.add(task.id);
      setTasks((list) => [...list, task]);
      if (task.status === 'done') scheduleRemoval(task.id);
    },
    [scheduleRemoval],
  );

  const update = useCallback(
    (id: string, changes: Partial<Omit<Task, 'id'>>) => {
      setTasks((list) => list.map((t) => (t.id === id ? { ...t, ...changes } : t)));
      if (changes.status === 'done') scheduleRemoval(id);
    },
    [scheduleRemoval],
  );

  useEffect(() => {
    const all = timers.current;
    return () => all.forEach(clearTimeout);
  }, []);

  const value = useMemo(() => ({ tasks, push, update, dismiss }), [tasks, push, update, dismiss]);
  return <TaskQueueContext.Provider value={value}>{children}</TaskQueueContext.Provider>;
}

// How high the task bar reaches above the window's bottom, for the toast,
// which stands above it.
export const TASK_BAR_CLEARANCE = '--task-bar-clearance';

export function TaskBar() {
  const t = useT();
  const { tasks, dismiss } = useTaskQueueContext();
  const ref = usePublishedClearance<HTMLDivElement>(TASK_BAR_CLEARANCE, tasks.length);
  if (tasks.length === 0) return null;
  return (
    <div className="task-bar" aria-live="polite" data-testid="task-bar" ref={ref}>
      {tasks.map((task) => {
        const label = say(task.label);
        return (
        <div key={task.id} className={`task task-${task.status}`} data-status={task.status}>
          <span className="task-dot" aria-hidden />
          <span className="task-label" title={label}>
            {label}
          </span>
          {task.status === 'running' && typeof task.progress === 'number' && (
            <span className="task-progress" aria-hidden>
              <span style={{ width: `${Math.min(100, Math.max(0, task.progress))}%` }} />
            </span>
          )}
          <button type="button" className="icon-button small" aria-label={t('tasks.dismiss')} onClick={() => dismiss(task.id)}>
            <X size={14} aria-hidden />
          </button>
        </div>
        );
      })}
    </div>
  );
}
