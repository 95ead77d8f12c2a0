// How far above the window's bottom edge an element fixed to that edge
// reaches (its top, and a gap), published as a CSS property of the page for
// the others that share the edge: each is laid above it, not over it.
import { useEffect, useRef } from 'react';

export function usePublishedClearance<T extends HTMLElement>(property: string, shown: unknown) {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    const root = document.documentElement.style;
    const node = ref.current;
    if (!node) {
      root.removeProperty(property);
      return;
    }
    const publish = () => root.setProperty(property, `${Math.ceil(window.innerHeight - node.getBoundingClientRect().top + 8)}px`);
    publish();
    if (typeof ResizeObserver === 'undefined') return () => root.removeProperty(property);
    const observer = new ResizeObserver(publish);
    observer.observe(node);
    return () => {
      observer.disconnect();
      root.removeProperty(property);
    };
  }, [property, shown]);
  return ref;
}
