import { useState } from 'react';
import type { NoteSummary } from '../notes';

// How each folder lists its notes, as the user last chose, kept in the web view's local storage.
// Pinned notes come first in every order; a folder never sorted keeps the oldest first.
export type NoteOrder = 'created' | 'title' | 'changed';
export const NOTE_ORDERS: readonly NoteOrder[] = ['created', 'title', 'changed'];

const KEY = 'folderNoteOrder';

function readOrders(): Record<number, NoteOrder> {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    if (!stored || typeof stored !== 'object') return {};
    return Object.fromEntries(
      Object.entries(stored).filter(([id, order]) => Number.isSafeInteger(Number(id)) && NOTE_ORDERS.includes(order as NoteOrder)),
    ) as Record<number, NoteOrder>;
  } catch {
    return {};
  }
}

export function useNoteOrders(): [Record<number, NoteOrder>, (folderId: number, order: NoteOrder) => void] {
  const [orders, setOrders] = useState(readOrders);
  const choose = (folderId: number, order: NoteOrder) =>
    setOrders((latest) => {
      const next = { ...latest, [folderId]: order };
      localStorage.setItem(KEY, JSON.stringify(next));
      return next;
    });
  return [orders, choose];
}

// The lists arrive pinned first, then oldest first.
export function sortNotes(notes: NoteSummary[], order: NoteOrder = 'created'): NoteSummary[] {
  if (order === 'created') return notes;
  const byOrder =
    order === 'title'
      ? (a: NoteSummary, b: NoteSummary) => a.title.localeCompare(b.title) || a.id - b.id
      : (a: NoteSummary, b: NoteSummary) => (b.date_modified ?? '').localeCompare(a.date_modified ?? '') || b.id - a.id;
  return [...notes].sort((a, b) => (b.pinned ?? 0) - (a.pinned ?? 0) || byOrder(a, b));
}
