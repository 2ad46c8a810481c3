import type { Element, ElementContent } from 'hast';
import { toJsxRuntime } from 'hast-util-to-jsx-runtime';
import { Check, ImageOff, X } from 'lucide-react';
import {
  Children,
  cloneElement,
  createElement,
  isValidElement,
  memo,
  useCallback,
  startTransition,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
  type JSX,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { useTranslation } from 'react-i18next';
import type { Components, ExtraProps } from 'react-markdown';
import { attachmentId, attachmentPath } from '../markdown';
import { Modal } from '../ui';
import { CodeBlock } from './CodeBlock';
import { useMarkdownBlocks, type KeyedBlock } from './useMarkdownBlocks';
import { groupBlocks, type BlockGroup } from './previewWindow';
import { END_MARK, usePreviewWindow, type PreviewWindow } from './usePreviewWindow';
import { NOTE_SCOPE_CLASS, PREVIEW_HOST_CLASS } from './render/noteScope';
import { MAX_PREVIEW_LENGTH, MAX_TABLE_CELLS } from './render/previewLimits';
import { pageStyleSheet } from './pageStyles';
import { chosenTag, handlePreviewClick, preventSubmit } from './previewNavigation';
import { useRemoteImages } from './remoteImages';
import type { SyntaxThemeName } from './syntaxThemes';

type Tag = keyof JSX.IntrinsicElements;
type OverrideProps<T extends Tag> = JSX.IntrinsicElements[T] & ExtraProps;

// The element's own attributes come after the override's classes, so an element with a
// class of its own (GFM's task lists and footnotes, raw HTML) keeps that class instead.
function styled<T extends Tag>(tag: T, className: string) {
  return function Styled({ node: _node, ...attributes }: OverrideProps<T>) {
    return createElement(tag, { className, ...attributes });
  };
}

const startsWithInput = (node: Element | undefined) => {
  const first = node?.children[0];
  return first?.type === 'element' && first.tagName === 'input';
};

function ListItem({ node, ...attributes }: OverrideProps<'li'>) {
  const className = startsWithInput(node)
    ? 'my-1 ml-0 flex list-none items-start gap-2'
    : 'my-1 text-(--on-surface) marker:text-(--primary)';
  return <li className={className} {...attributes} />;
}

function Input({ node: _node, type, checked, ...attributes }: OverrideProps<'input'>) {
  if (type !== 'checkbox') return <input type={type} checked={checked} {...attributes} />;
  // Read-only: the box shows what the source says and a click cannot change it.
  return (
    <span className="relative mt-0.5 inline-flex shrink-0">
      <input
        type="checkbox"
        className="peer size-3.5 appearance-none rounded border-2 border-(--outline) bg-(--surface) transition-all duration-200 hover:border-(--primary) checked:border-(--primary) checked:bg-(--primary)"
        {...attributes}
        checked={Boolean(checked)}
        readOnly
      />
      <Check
        size={10}
        strokeWidth={3}
        className="pointer-events-none absolute inset-0 m-auto hidden text-(--on-primary) peer-checked:block"
      />
    </span>
  );
}

// A long table's body rows are drawn in steps of about this many cells, each in a transition,
// so that a table of tens of thousands of cells never holds the page up at once.
const TABLE_CELLS_PER_STEP = 2000;

const elementsOf = (node: Element, tagName: string) =>
  node.children.filter((child): child is Element => child.type === 'element' && child.tagName === tagName);

function Table({ node, children, ...attributes }: OverrideProps<'table'>) {
  const firstRow = node && [...elementsOf(node, 'thead'), ...elementsOf(node, 'tbody')].flatMap((part) => elementsOf(part, 'tr'))[0];
  const columns = firstRow ? firstRow.children.filter((cell) => cell.type === 'element').length : 1;
  const rowsPerStep = Math.max(1, Math.floor(TABLE_CELLS_PER_STEP / Math.max(1, columns)));
  const body = Children.toArray(children).find((child) => isValidElement(child) && child.type === 'tbody') as
    | ReactElement<{ children?: ReactNode }>
    | undefined;
  const rows = Children.toArray(body?.props.children);
  const [rowsDrawn, setRowsDrawn] = useState(rowsPerStep);
  useEffect(() => {
    if (rowsDrawn >= rows.length) return;
    const step = setTimeout(() => startTransition(() => setRowsDrawn((count) => count + rowsPerStep)));
    return () => clearTimeout(step);
  }, [rowsDrawn, rows.length, rowsPerStep]);
  const shown =
    rowsDrawn >= rows.length
      ? children
      : Children.map(children, (child) =>
          isValidElement<{ children?: ReactNode }>(child) && child.type === 'tbody' ? cloneElement(child, {}, rows.slice(0, rowsDrawn)) : child,
        );
  return (
    <div className="my-3 overflow-x-auto rounded border border-(--outline) text-xs">
      <table className="w-full border-collapse" {...attributes}>
        {shown}
      </table>
    </div>
  );
}

// An attached image is served by the host from app.db. It is never wider than the pane; a click
// shows it whole over the window, until Escape, the close button or a click beside it.
function AttachedImage({ id, alt, attributes }: { id: string; alt?: string; attributes: JSX.IntrinsicElements['img'] }) {
  const { t } = useTranslation();
  const [whole, setWhole] = useState(false);
  const source = attachmentPath(id);
  const close = () => setWhole(false);
  return (
    <>
      <img className={`${IMAGE} cursor-zoom-in`} src={source} alt={alt} {...attributes} onClick={() => setWhole(true)} />
      {whole &&
        createPortal(
          <Modal
            label={t('attachments.image')}
            onEscape={close}
            onOverlayPress={close}
            overlayClassName="items-center bg-black/80 p-4"
            cardClassName="relative flex max-h-full max-w-full"
          >
            <img src={source} alt={alt} className="max-h-[calc(100vh-2rem)] max-w-full object-contain" onClick={close} />
            <button
              type="button"
              aria-label={t('common.close')}
              onClick={close}
              className="absolute top-2 right-2 rounded-full bg-black/60 p-1.5 text-white hover:bg-black/80"
            >
              <X size={18} />
            </button>
          </Modal>,
          document.body,
        )}
    </>
  );
}

// An https image waits for the user's leave; a blocked one shows its text in its place.
function NoteImage({ node: _node, src, srcSet: _srcSet, alt, ...attributes }: OverrideProps<'img'>) {
  const remoteImages = useRemoteImages();
  const source = typeof src === 'string' ? src : '';
  const attached = attachmentId(source);
  if (attached) return <AttachedImage id={attached} alt={alt} attributes={attributes} />;
  if (/^https:/i.test(source) && !remoteImages) {
    return (
      <span role="img" aria-label={alt} title={source} className={BLOCKED_IMAGE}>
        <ImageOff size={14} />
        {alt}
      </span>
    );
  }
  return <img className={IMAGE} src={source || undefined} alt={alt} {...attributes} />;
}

const IMAGE = 'my-3 h-auto max-w-full rounded border border-(--outline)';
const BLOCKED_IMAGE =
  'my-1 inline-flex max-w-full items-center gap-1.5 rounded border border-dashed border-(--outline) px-2 py-1 text-xs text-(--on-surface-variant)';

const ELEMENT_OVERRIDES: Components = {
  h1: styled('h1', 'mt-4 mb-3 pb-2 text-2xl font-bold text-(--on-surface)'),
  h2: styled('h2', 'mt-3 mb-2 pb-1 text-xl font-bold text-(--on-surface)'),
  h3: styled('h3', 'mt-2 mb-1 text-lg font-bold text-(--on-surface)'),
  h4: styled('h4', 'mt-2 mb-1 text-base font-bold text-(--on-surface)'),
  h5: styled('h5', 'mt-2 mb-1 text-sm font-bold text-(--on-surface)'),
  h6: styled('h6', 'mt-2 mb-1 text-sm font-semibold text-(--on-surface-variant)'),
  p: styled('p', 'mb-3 text-sm leading-relaxed text-(--on-surface)'),
  a: styled(
    'a',
    'text-sm font-medium text-(--primary) underline transition-colors duration-200 hover:text-(--secondary)',
  ),
  blockquote: styled(
    'blockquote',
    'my-3 rounded-r border-l-[3px] border-(--primary) bg-(--surface-container) py-1 pl-3 text-sm not-italic text-(--on-surface-container)',
  ),
  ul: styled('ul', 'mb-3 list-outside list-disc pl-6 text-sm leading-6 text-(--on-surface)'),
  ol: styled('ol', 'mb-3 list-outside list-decimal pl-6 text-sm leading-6 text-(--on-surface)'),
  li: ListItem,
  input: Input,
  strong: styled('strong', 'font-bold text-(--primary)'),
  em: styled('em', 'italic text-(--secondary)'),
  table: Table,
  th: styled(
    'th',
    'border-b border-(--outline) bg-(--surface-container-high) px-3 py-2 text-left text-xs font-semibold text-(--on-surface-container-high)',
  ),
  td: styled('td', 'border-b border-(--outline) px-3 py-2 text-xs text-(--on-surface)'),
  hr: styled('hr', 'my-4 border-t border-(--outline)/30'),
  img: NoteImage,
};

const INLINE_CODE =
  'max-w-full rounded border border-(--outline)/30 bg-(--surface-container-high) px-1.5 py-0.5 font-mono text-sm break-words text-(--on-surface-container-high)';

function textOf(node: ElementContent): string {
  if (node.type === 'text') return node.value;
  return node.type === 'element' ? node.children.map(textOf).join('') : '';
}

const LANGUAGE = /language-(\w+)/;

// Code inside a preformatted element is a block, with or without a language: with one it is
// highlighted and badged, without one shown plain, and either way it has a copy button.
function preRule(theme: SyntaxThemeName) {
  return function Pre({ node, children, ...attributes }: OverrideProps<'pre'>) {
    const code = node?.children[0];
    if (node?.children.length !== 1 || code?.type !== 'element' || code.tagName !== 'code') {
      return <pre {...attributes}>{children}</pre>;
    }
    const { className, ...codeAttributes } = code.properties;
    const language = LANGUAGE.exec(Array.isArray(className) ? className.join(' ') : String(className ?? ''))?.[1];
    return (
      <pre {...attributes}>
        <CodeBlock {...(codeAttributes as object)} language={language} theme={theme}>
          {textOf(code).replace(/\n$/, '')}
        </CodeBlock>
      </pre>
    );
  };
}

// Elsewhere the class alone decides: a code element with a language, which raw HTML can put in a
// paragraph, becomes a code block where it stands, and any other is inline code.
function codeRule(theme: SyntaxThemeName) {
  return function Code({ node, className, children, ...attributes }: OverrideProps<'code'>) {
    const language = LANGUAGE.exec(className ?? '')?.[1];
    if (!language || !node) {
      return (
        <code {...attributes} className={INLINE_CODE}>
          {children}
        </code>
      );
    }
    return (
      <CodeBlock {...attributes} language={language} theme={theme}>
        {textOf(node).replace(/\n$/, '')}
      </CodeBlock>
    );
  };
}

interface PreviewBlockProps {
  json: string;
  components: Components;
}

// A top-level block of the rendered note, drawn again only when its own tree changed.
const PreviewBlock = memo(function PreviewBlock({ json, components }: PreviewBlockProps) {
  return toJsxRuntime(JSON.parse(json), {
    Fragment,
    jsx,
    jsxs,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
});

interface DrawnGroupProps {
  blocks: readonly KeyedBlock[];
  components: Components;
}

// The groups are made anew with every change of the blocks: a group is drawn again only when
// its own blocks changed.
const sameBlocks = (previous: DrawnGroupProps, next: DrawnGroupProps) =>
  previous.components === next.components &&
  previous.blocks.length === next.blocks.length &&
  previous.blocks.every((block, index) => block === next.blocks[index]);

const DrawnGroup = memo(function DrawnGroup({ blocks, components }: DrawnGroupProps) {
  return blocks.map(({ key, json }) => <PreviewBlock key={key} json={json} components={components} />);
}, sameBlocks);

// Starts a group of blocks: without a box while the group is drawn, so that the margins around
// it still meet, and as tall as the group in its stead while it is not.
function GroupMark({ id, height, marks }: { id: number; height: number; marks: Map<number, HTMLElement> }) {
  const keep = useCallback(
    (element: HTMLDivElement) => {
      marks.set(id, element);
      return () => {
        if (marks.get(id) === element) marks.delete(id);
      };
    },
    [id, marks],
  );
  return <div ref={keep} aria-hidden style={{ display: 'block', height, margin: 0, padding: 0, border: 0 }} />;
}

interface PreviewBlocksProps extends Omit<PreviewWindow, 'reveal'> {
  groups: readonly BlockGroup[];
  components: Components;
}

// Apart from the busy flag, so that marking the preview busy does not go through the blocks.
const PreviewBlocks = memo(function PreviewBlocks({ groups, range, marks, heightOf, components }: PreviewBlocksProps) {
  return (
    <>
      {groups.map((group, index) => {
        const drawn = index >= range.first && index <= range.last;
        return (
          <Fragment key={index === 0 ? 'first' : group.key}>
            <GroupMark id={group.key} height={drawn ? 0 : heightOf(group)} marks={marks} />
            {drawn && <DrawnGroup blocks={group.blocks} components={components} />}
          </Fragment>
        );
      })}
      <GroupMark id={END_MARK} height={0} marks={marks} />
    </>
  );
});

// Says what of the note the preview left out, above the note.
function Notice({ children }: { children: string }) {
  return (
    <p role="status" className="mb-3 rounded border border-(--outline) bg-(--surface-container) px-3 py-2 text-sm text-(--on-surface)">
      {children}
    </p>
  );
}

export interface MarkdownPreviewProps {
  content: string;
  // Tells another note from an edit of the same one, which may change any part of it.
  noteKey?: number;
  syntaxTheme: SyntaxThemeName;
  // A tag's chip was clicked; keep it the same function from render to render.
  onTagClick?: (tag: string) => void;
}

// Gives the preview's element the shadow root in which the note is drawn: the selectors of the
// note's own style sheets see nothing outside it.
function useShadowRoot(host: RefObject<HTMLElement | null>): ShadowRoot | null {
  const [root, setRoot] = useState<ShadowRoot | null>(null);
  useLayoutEffect(() => {
    const element = host.current!;
    const shadow = element.shadowRoot ?? element.attachShadow({ mode: 'open' });
    shadow.adoptedStyleSheets = [pageStyleSheet()];
    setRoot(shadow);
  }, [host]);
  return root;
}

// Memoized so that a keystroke's urgent render skips the preview until the deferred text catches
// up; that render only marks the preview busy, and the blocks wait for the worker's answer.
// Until the first text is parsed it is empty; afterwards it shows the latest parsed text.
// The note's root holds its links and forms: React hears an event from inside the shadow root
// there, and once more at the app's root as if from the host, so handlers above the preview run
// twice for it and belong in here. Its containment keeps whatever the note positions (fixed
// boxes, hidden headings) inside it.
export const MarkdownPreview = memo(function MarkdownPreview({ content, noteKey, syntaxTheme, onTagClick }: MarkdownPreviewProps) {
  const { t, i18n } = useTranslation();
  // The detected language may be the system's "C", which the number formatter refuses.
  const count = (value: number) => value.toLocaleString(i18n.resolvedLanguage);
  const components = useMemo(
    () => ({ ...ELEMENT_OVERRIDES, pre: preRule(syntaxTheme), code: codeRule(syntaxTheme) }),
    [syntaxTheme],
  );
  const { blocks, current, notices, generation } = useMarkdownBlocks(content, noteKey);
  const groups = useMemo(() => groupBlocks(blocks), [blocks]);
  const element = useRef<HTMLDivElement>(null);
  const root = useShadowRoot(element);
  const { reveal, ...inSight } = usePreviewWindow(groups, generation, current, element, root);
  return (
    <div ref={element} aria-busy={!current} className={PREVIEW_HOST_CLASS}>
      {root &&
        createPortal(
          <div
            className={NOTE_SCOPE_CLASS}
            onClick={(event) => {
              const tag = chosenTag(event);
              if (tag === null) handlePreviewClick(event, reveal);
              else onTagClick?.(tag);
            }}
            onSubmit={preventSubmit}
          >
            {notices.tooDeep && <Notice>{t('editor.previewTooDeep')}</Notice>}
            {notices.tablesAsText > 0 && <Notice>{t('editor.previewTableAsText', { cells: count(MAX_TABLE_CELLS) })}</Notice>}
            {notices.cut && <Notice>{t('editor.previewTooLong', { limit: count(MAX_PREVIEW_LENGTH) })}</Notice>}
            <PreviewBlocks groups={groups} {...inSight} components={components} />
          </div>,
          root,
        )}
    </div>
  );
});
