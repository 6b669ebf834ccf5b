import { describe, expect, it } from 'vitest';
import { markdownPlainText } from './plain-text';

describe('the plain text of a reply', () => {
  it.each([
    ['a heading and its paragraph', '### Voice\n\nPick a voice below.', 'Voice Pick a voice below.'],
    [
      'emphasis, code and links',
      'Say **help** or `hello` in the [help pages](https://help.example/x).',
      'Say help or hello in the help pages.'
    ],
    ['list items', '1. **Clarify** it\n2. Act\n\n- Say *help*', 'Clarify it Act Say help'],
    ['table cells', '| Area | Try |\n|---|---|\n| Profile | *rename* |', 'Area Try Profile rename'],
    ['a fenced block', 'Like this:\n\n```text\nevery Monday at 9\n```', 'Like this: every Monday at 9'],
    ['raw tags and images', 'a <b>bold</b> ![logo](https://x.example/l.png) word', 'a bold word'],
    ['character references', 'Fish &amp; chips &#x2192; 5 &lt; 6 &bogus;', 'Fish & chips → 5 < 6 &bogus;'],
    ['escaped syntax', '\\*not emphasis\\* \\# nor a heading', '*not emphasis* # nor a heading'],
    ['line breaks and blank lines', 'one\ntwo\n\n\n\nthree', 'one two three']
  ])('%s', (_, markdown, text) => {
    expect(markdownPlainText(markdown)).toBe(text);
  });
});
