/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { renderPreview } from '../testing/previewTesting';

interface XssCase {
  title?: string;
  payload: string;
}

const corpus: XssCase[] = JSON.parse(readFileSync('/work/shared/data/xss-corpus.json', 'utf8')).cases;

// The corpus lacks the ways script ran through the plain pipeline; they are added here.
const extraCases: XssCase[] = [
  { title: 'iframe srcdoc', payload: '<iframe srcdoc="<script>parent.alert(1)</script>"></iframe>' },
  { title: 'script in svg', payload: '<svg><script>alert(1)</script></svg>' },
  {
    title: 'animated link address',
    payload: '<svg><a><animate attributeName="href" values="javascript:alert(1)"/><text y="20">go</text></a></svg>',
  },
  { title: 'set on xlink:href', payload: '<svg><a><set attributeName="xlink:href" to="javascript:alert(1)"/></a></svg>' },
  { title: 'svg link', payload: '<svg><a xlink:href="javascript:alert(1)"><text>go</text></a></svg>' },
  { title: 'srcset candidate', payload: '<img srcset="javascript:alert(1) 1x, ok.png 2x">' },
  { title: 'meta refresh', payload: '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">' },
  { title: 'base', payload: '<base href="javascript:alert(1)//">' },
  { title: 'form action', payload: '<form action="javascript:alert(1)"><button formaction="vbscript:x">go</button></form>' },
  { title: 'object data', payload: '<object data="data:text/html,<script>alert(1)</script>"></object>' },
  { title: 'markdown link', payload: '[x](javascript:alert(1)) ![y](data:text/html,z)' },
];

const URL_ATTRIBUTES = new Set([
  'href', 'xlink:href', 'src', 'srcset', 'action', 'formaction', 'data', 'poster', 'cite', 'ping',
  'background', 'codebase', 'icon', 'manifest', 'itemid', 'longdesc', 'lowsrc', 'dynsrc',
  'values', 'from', 'to', 'by',
]);

// Browsers ignore white space and control characters inside a scheme, and case.
const normalise = (value: string) => value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
const DANGEROUS = ['javascript:', 'vbscript:', 'data:text/html'];

describe('scripts in a note never run', () => {
  // React's development warnings about hostile markup would bury the test report.
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([...corpus, ...extraCases].map((c, i) => [c.title ?? `case ${i}`, c.payload]))('%s', async (_title, payload) => {
    const container = await renderPreview(payload);

    expect(container.querySelectorAll('script, base, meta')).toHaveLength(0);
    expect(container.querySelectorAll('iframe[srcdoc]')).toHaveLength(0);
    for (const element of container.querySelectorAll('*')) {
      for (const { name, value } of element.attributes) {
        expect(name.toLowerCase().startsWith('on'), `${element.tagName} ${name}`).toBe(false);
        if (URL_ATTRIBUTES.has(name.toLowerCase())) {
          const address = normalise(value);
          for (const scheme of DANGEROUS) expect(address, `${element.tagName} ${name}`).not.toContain(scheme);
        }
      }
    }
  });
});

describe('names that would hide built-ins of the document or a form', () => {
  it.each([
    ['<img src=x name=createElement>', 'img', 'name'],
    ['<img src=x name=cookie>', 'img', 'name'],
    ['<object id=getElementById></object>', 'object', 'id'],
    ['<form name=body></form>', 'form', 'name'],
    ['<form><input name=removeChild></form>', 'input', 'name'],
    ['<form><input id=parentNode></form>', 'input', 'id'],
  ])('%s: the %s loses its %s', async (markup, selector, attribute) => {
    const container = await renderPreview(markup);
    expect(container.querySelector(selector)!.hasAttribute(attribute)).toBe(false);
  });

  it('keeps names and ids that hide nothing', async () => {
    const container = await renderPreview('<img src=x name=logo><a id="intro">x</a>');
    expect(container.querySelector('img')).toHaveAttribute('name', 'logo');
    expect(container.querySelector('a')).toHaveAttribute('id', 'intro');
  });
});
