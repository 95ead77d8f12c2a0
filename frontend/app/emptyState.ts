// Updaters that clear a list or a record held in state but keep one that is
// empty already: a new empty value in its place renders the component again
// for nothing, and the editor's effects clear a dozen of them whenever a
// document is shown (on one processor the render they caused came between
// the first page's picture and its frame).
export const emptyList = <T>(list: T[]): T[] => (list.length === 0 ? list : []);
export const emptyRecord = <T extends object>(record: T): T => (Object.keys(record).length === 0 ? record : ({} as T));
