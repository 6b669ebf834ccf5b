import { describe, expect, it } from 'vitest';
import { sourceBadges, sourceLabel } from './source-badges';

describe('the label of a source', () => {
  it.each([
    ['https://www.example.com/a/b?c=d', 'example.com'],
    ['http://news.bbc.co.uk/story', 'bbc.co.uk'],
    ['https://docs.example.com.au', 'example.com.au'],
    ['https://WWW.Example.COM', 'example.com'],
    // Private suffixes are not registries: a hosted site is labelled by its provider.
    ['https://someone.github.io/project', 'github.io'],
    ['https://shop.myshopify.com', 'myshopify.com'],
    ['https://a.b.blogspot.com', 'blogspot.com'],
    ['https://bücher.example.de/', 'example.de'],
    ['https://xn--bcher-kva.de/', 'xn--bcher-kva.de'],
    // Hosts without a registrable domain keep their name.
    ['https://192.168.1.20:8080/status', '192.168.1.20'],
    ['http://[2001:db8::1]/', '[2001:db8::1]'],
    ['http://localhost:3000/', 'localhost'],
    ['https://co.uk/', 'co.uk'],
    ['https://intranet/wiki', 'intranet'],
    // Not web URLs.
    ['javascript:alert(1)', null],
    ['mailto:desk@example.com', null],
    ['ftp://files.example.com/x', null],
    ['example.com/page', null],
    ['', null]
  ])('%j is %j', (url, label) => {
    expect(sourceLabel(url)).toBe(label);
  });
});

describe('the badges of a reply', () => {
  it('shows the first two of five sources', () => {
    const sources = [
      'https://a.example.com/1',
      'https://b.example.org/2',
      'https://c.example.net/3',
      'https://d.example/4',
      'https://e.example/5'
    ];
    expect(sourceBadges(sources)).toEqual([
      { href: 'https://a.example.com/1', label: 'example.com' },
      { href: 'https://b.example.org/2', label: 'example.org' }
    ]);
  });

  it.each([
    ['no sources', undefined, []],
    [
      'a non-web first source',
      ['javascript:alert(1)', 'https://ok.example.com', 'https://late.example.com'],
      ['example.com']
    ],
    [
      'a source cited twice',
      ['https://a.example.com/x', 'https://a.example.com/x', 'https://b.example.org/'],
      ['example.com', 'example.org']
    ]
  ])('%s', (_, sources, labels) => {
    expect(sourceBadges(sources).map((badge) => badge.label)).toEqual(labels);
  });
});
