import { cleanup, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import MessageListProbe from './MessageListProbe.test.svelte';
import type { ConversationContext, ConversationMessage } from './conversation-layout';

afterEach(cleanup);

const FILES: Record<string, { id: string; name: string }> = { f1: { id: 'f1', name: 'prices.csv' } };
const context: ConversationContext<{ id: string; name: string }> = {
  agentName: 'Reception',
  activeRequestId: '',
  busy: false,
  findFile: (id) => FILES[id]
};

const conversation: ConversationMessage[] = [
  { id: 'r1-user', role: 'user', text: 'See the file', attachments: ['f1', 'f1'] },
  {
    id: 'r1-assistant',
    role: 'assistant',
    text: 'Two **sources**',
    sources: ['https://a.example.com/x', 'https://a.example.com/x', 'https://b.example.org/']
  },
  { id: 'r2-user', role: 'user', text: 'And then?' },
  { id: 'r2-assistant', role: 'assistant', text: 'Later reply' }
];

const drawn = () =>
  within(screen.getByRole('list', { name: 'Messages' }))
    .getAllByRole('listitem', { hidden: true })
    .filter((item) => item.classList.contains('message'));

describe('the message list', () => {
  it('draws a reply that cites a source twice and a file attached twice, once each', () => {
    render(MessageListProbe, { props: { messages: conversation, context, breaks: '' } });
    expect(drawn().map((item) => item.dataset.messageId)).toEqual([
      'r1-user',
      'r1-assistant',
      'r2-user',
      'r2-assistant'
    ]);
    const [user, reply] = drawn();
    expect(
      within(user)
        .getAllByRole('listitem')
        .map((chip) => chip.textContent)
    ).toEqual(['prices.csv']);
    expect(
      within(reply)
        .getAllByRole('link')
        .map((link) => link.textContent)
    ).toEqual(['example.com', 'example.org']);
    expect(reply.querySelector('strong')?.textContent).toBe('sources');
  });

  it('leaves out only the part of a message that fails to draw', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(MessageListProbe, { props: { messages: conversation, context, breaks: 'r1-assistant' } });
    expect(drawn()).toHaveLength(4);
    expect([...document.querySelectorAll('.extra')].map((extra) => extra.textContent)).toEqual([
      'extra of r1-user',
      'extra of r2-user',
      'extra of r2-assistant'
    ]);
    expect([screen.getByText('sources'), screen.getByText('Later reply')].every(Boolean)).toBe(true);
    expect(logged).toHaveBeenCalled();
  });
});
