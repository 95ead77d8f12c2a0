// How far above the window's bottom edge an element fixed to that edge
// reaches (its top, and a gap), published as a CSS property of the page for
// the others that share the edge: each is laid above it, not over it. One
// may stand on another (the notices above the page bar, the task bar above
// the notices): when one's property changes, the others measure again.
import { useEffect, useRef } from 'react';

const CLEARANCE_CHANGED = 'folivane-clearance-changed';

export function usePublishedClearance<T extends HTMLElement>(property: string, shown: unknown) {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    const root = document.documentElement.style;
    const changed = () => window.dispatchEvent(new Event(CLEARANCE_CHANGED));
    const remove = () => {
      if (root.getPropertyValue(property) === '') return;
      root.removeProperty(property);
      changed();
    };
    const node = ref.current;
    if (!node) {
      remove();
      return;
    }
    const publish = () => {
      const value = `${Math.ceil(window.innerHeight - node.getBoundingClientRect().top + 8)}px`;
      if (root.getPropertyValue(property) === value) return;
      root.setProperty(property, value);
      changed();
    };
    publish();
    window.addEventListener(CLEARANCE_CHANGED, publish);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(publish);
    observer?.observe(node);
    return () => {
      observer?.disconnect();
      window.removeEventListener(CLEARANCE_CHANGED, publish);
      remove();
    };
  }, [property, shown]);
  return ref;
}
