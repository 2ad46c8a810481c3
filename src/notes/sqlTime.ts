// A moment as SQLite's datetime() writes it, in UTC: the form `deleted_at` and `saved_at` hold.
export function sqlTime(moment: Date): string {
  return moment.toISOString().slice(0, 19).replace('T', ' ');
}

export function fromSqlTime(time: string): Date {
  return new Date(`${time.replace(' ', 'T')}Z`);
}
