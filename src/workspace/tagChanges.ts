import { useEffect, useState } from 'react';

// Saves and the first indexing may change the tags. They are announced here rather than through
// the workspace's state, so that a save does not draw the page again: only the tag list hears.
const changes = new EventTarget();

export function announceTagChange() {
  changes.dispatchEvent(new Event('change'));
}

// Counts the changes announced while the caller is mounted.
export function useTagChanges(): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const heard = () => setCount((latest) => latest + 1);
    changes.addEventListener('change', heard);
    return () => changes.removeEventListener('change', heard);
  }, []);
  return count;
}
