import { invoke } from '../bridge';

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

// A handle on a database opened by the host's SQL bridge. It only knows the URL;
// the open database lives in the host, which closes it at exit.
export class SqlDatabase {
  constructor(readonly path: string) {}

  static async load(url: string): Promise<SqlDatabase> {
    return new SqlDatabase(await invoke<string>('plugin:sql|load', { db: url }));
  }

  static get(url: string): SqlDatabase {
    return new SqlDatabase(url);
  }

  async execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  select<Row>(query: string, values: unknown[] = []): Promise<Row[]> {
    return invoke<Row[]>('plugin:sql|select', { db: this.path, query, values });
  }

  // Closes the database named by `url`, not this handle's own; without a URL the host closes them all.
  close(url?: string): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: url });
  }
}
