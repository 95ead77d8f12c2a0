// A zoom change told to the page being read the moment it is asked for,
// before the viewer has re-rendered: the page can ask the core for its next
// bitmap while the resized page stack is still being rendered and laid out.
type Listener = (zoom: number) => void;

let listener: Listener | null = null;

export function listenForZoom(next: Listener): () => void {
  listener = next;
  return () => {
    if (listener === next) listener = null;
  };
}

export function announceZoom(zoom: number): void {
  listener?.(zoom);
}
