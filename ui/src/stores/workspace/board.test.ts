import { describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { opened } from './workspace.test-util';

i18n.setLanguage('en');

describe('board', () => {
  it('the board follows the project board, skipping other ids', async () => {
    const { ws } = await opened();
    ws.projects[0]!.project.board.push('st1');
    expect(ws.board.entries.map((b) => [b.context, b.title])).toEqual([
      ['GetOrder', 'OrderBinding › GetOrder › Request 2'],
      ['GET /pets', 'Pets › GET /pets › Request 1'],
    ]);
    ws.board.toggle('st1');
    ws.board.toggle('r2');
    expect(ws.board.has('r2')).toBe(false);
  });

  it('an id listed twice on the board (as a file may hold it) is one entry, and taking it off removes it', async () => {
    const { ws } = await opened();
    const board = ws.projects[0]!.project.board;
    board.push(board[0]!);
    expect(ws.board.entries.map((b) => b.request.id)).toEqual(['r2', 'rr1']);
    ws.board.toggle('r2', false);
    expect(ws.board.has('r2')).toBe(false);
    expect(ws.board.entries.map((b) => b.request.id)).toEqual(['rr1']);
  });
});
