import { flushSync } from 'react-dom';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { covers, groupHolding, groupsMeeting, targetIds, type BlockGroup, type GroupRange } from './previewWindow';

// The preview mounts the groups of blocks within a screen of the pane's view and stands a box of
// each other group's height in its place, so that the page holds what is in sight and the scroll
// bar stays true. A group is measured while it is drawn; one never drawn is guessed from its size.
export const END_MARK = -1;
const SCREENS_AROUND = 1;
// Until a group of the note is measured: pixels per character of the blocks' JSON.
const PIXELS_PER_CHARACTER = 0.06;

interface Anchor {
  key: number;
  // The group's top against the pane's top, which the view keeps when groups above it change.
  offset: number;
}

export interface PreviewWindow {
  range: GroupRange;
  // The element that starts each group, by the group's key, and the one after the last group
  // (END_MARK): kept by reference, as an element of a note's own may carry any attribute.
  marks: Map<number, HTMLElement>;
  heightOf: (group: BlockGroup) => number;
  // Scrolls to the element with the fragment's id, drawing its group first, or once it is parsed.
  reveal: (fragment: string) => void;
}

export function usePreviewWindow(
  groups: readonly BlockGroup[],
  // Another note: the heights measured so far are another note's.
  generation: number,
  // Whether the groups are those of the current text: a fragment not found waits until they are.
  current: boolean,
  host: RefObject<HTMLElement | null>,
  root: ShadowRoot | null,
): PreviewWindow {
  const [range, setRange] = useState<GroupRange>({ first: 0, last: 0 });
  const [wanted, setWanted] = useState<string | null>(null);
  const measured = useRef({ generation, heights: new Map<number, number>(), pixelsPerCharacter: PIXELS_PER_CHARACTER });
  if (measured.current.generation !== generation) {
    measured.current = { generation, heights: new Map(), pixelsPerCharacter: PIXELS_PER_CHARACTER };
  }
  const anchor = useRef<Anchor | null>(null);
  const marks = useRef(new Map<number, HTMLElement>()).current;

  const heightOf = useCallback(
    (group: BlockGroup) => {
      const { heights, pixelsPerCharacter } = measured.current;
      return heights.get(group.key) ?? Math.max(1, Math.round(group.size * pixelsPerCharacter));
    },
    // A new generation brings new measurements.
    [generation],
  );

  const latest = useRef({ groups, range, wanted, current, heightOf });
  latest.current = { groups, range, wanted, current, heightOf };

  // Measures the drawn groups, keeps the anchor in place if asked, and draws the groups now in
  // or near the view.
  const follow = useCallback(
    (keepAnchor: boolean) => {
      const pane = host.current?.parentElement;
      const { groups, range, wanted, current, heightOf } = latest.current;
      if (!pane || !root || groups.length === 0) return;
      // Without a layout to go by (no height yet, or no layout at all) everything is drawn.
      const laidOut = pane.clientHeight > 0;
      const markOf = (index: number) => marks.get(index < groups.length ? groups[index].key : END_MARK);
      if (!laidOut) {
        const all = { first: 0, last: groups.length - 1 };
        if (!covers(range, all)) setRange(all);
      } else if (groups.some((_, index) => !markOf(index)) || !markOf(groups.length)) {
        return;
      }
      const topOf = (index: number) => markOf(index)!.getBoundingClientRect().top;
      const paneTop = pane.getBoundingClientRect().top;

      if (laidOut) {
        const { heights } = measured.current;
        let drawnHeight = 0;
        let drawnSize = 0;
        for (let index = range.first; index <= Math.min(range.last, groups.length - 1); index++) {
          const height = topOf(index + 1) - topOf(index);
          heights.set(groups[index].key, height);
          drawnHeight += height;
          drawnSize += groups[index].size;
        }
        if (drawnSize > 0 && measured.current.pixelsPerCharacter === PIXELS_PER_CHARACTER) {
          measured.current.pixelsPerCharacter = drawnHeight / drawnSize;
        }
        const kept = keepAnchor ? anchor.current : null;
        const index = kept ? groups.findIndex((group) => group.key === kept.key) : -1;
        const moved = index === -1 ? 0 : topOf(index) - paneTop - kept!.offset;
        if (Math.abs(moved) >= 1) pane.scrollTop += moved;
      }

      if (wanted !== null) {
        const target = targetIds(wanted)
          .map((id) => root.getElementById(id))
          .find(Boolean);
        const index = target ? -1 : groupHolding(groups, wanted);
        if (target) {
          setWanted(null);
          target.scrollIntoView();
        } else if (index !== -1) {
          // Scrolled to once its group is drawn.
          if (laidOut) setRange({ first: index, last: index });
          return;
        } else if (current) {
          setWanted(null);
        }
      }
      if (!laidOut) return;

      const sizes = groups.map(heightOf);
      const viewTop = paneTop - topOf(0);
      const screen = pane.clientHeight;
      const inView = groupsMeeting(sizes, viewTop, viewTop).first;
      anchor.current = { key: groups[inView].key, offset: topOf(inView) - paneTop };
      const around = (screens: number) => groupsMeeting(sizes, viewTop - screens * screen, viewTop + screen + screens * screen);
      // Drawn again only once the view nears the edge of what is drawn, or is far from it. After
      // a scroll, drawn at once, before the view moves on from where the anchor was taken.
      if (!covers(range, around(SCREENS_AROUND / 2)) || !covers(around(SCREENS_AROUND * 2), range)) {
        const next = around(SCREENS_AROUND);
        if (keepAnchor) setRange(next);
        else flushSync(() => setRange(next));
      }
    },
    [host, root, marks],
  );

  // After a render that changed the blocks, the groups drawn or the fragment wanted; a render
  // that only marks the preview busy reads no layout.
  const followed = useRef<unknown[]>([]);
  useLayoutEffect(() => {
    const inputs = [groups, range, wanted, current, root];
    if (inputs.every((input, index) => input === followed.current[index])) return;
    followed.current = inputs;
    follow(true);
  });

  useEffect(() => {
    const pane = host.current?.parentElement;
    if (!pane) return;
    let frame = 0;
    const onChange = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => follow(false));
    };
    pane.addEventListener('scroll', onChange, { passive: true });
    const resized = new ResizeObserver(onChange);
    resized.observe(pane);
    return () => {
      cancelAnimationFrame(frame);
      pane.removeEventListener('scroll', onChange);
      resized.disconnect();
    };
  }, [host, follow]);

  return { range, marks, heightOf, reveal: setWanted };
}
