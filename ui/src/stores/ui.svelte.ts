// Toasts and the one modal question at a time.
import { t } from '../i18n/i18n.svelte';

export type ToastKind = 'info' | 'error';
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export type FieldValues = Record<string, string>;

export interface QuestionField {
  key: string;
  label: string;
  value: string;
  options?: { value: string; label: string }[];
  placeholder?: string;
  hint?: (values: FieldValues) => string | undefined;
  visible?: (values: FieldValues) => boolean;
}

export interface QuestionButton {
  value: string;
  label: string;
  style?: 'primary' | 'secondary' | 'danger';
}

export interface Question {
  title: string;
  message: string;
  fields?: QuestionField[];
  details?: string[];
  buttons: QuestionButton[];
  escape?: string;
}

export interface OpenQuestion extends Question {
  values: FieldValues;
}

export const toastLifetimeMs: Record<ToastKind, number> = { info: 2500, error: 8000 };

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

export class UiStore {
  toasts = $state<Toast[]>([]);
  question = $state<OpenQuestion | null>(null);
  private nextToast = 1;
  private pending: ((answer: Answer) => void) | null = null;
  private queue: Promise<unknown> = Promise.resolve();

  notify(text: string, kind: ToastKind = 'info'): number {
    const id = this.nextToast++;
    this.toasts.push({ id, kind, text });
    setTimeout(() => this.dismiss(id), toastLifetimeMs[kind]);
    return id;
  }

  dismiss(id: number): void {
    const at = this.toasts.findIndex((toast) => toast.id === id);
    if (at >= 0) this.toasts.splice(at, 1);
  }

  error(error: unknown): void {
    this.notify(errorText(error), 'error');
  }

  // Questions wait for the one before them; the answer is the chosen button's value.
  async ask(question: Question): Promise<string> {
    return (await this.open(question)).value;
  }

  private open(question: Question): Promise<Answer> {
    const turn = this.queue.then(
      () =>
        new Promise<Answer>((resolve) => {
          const values: FieldValues = {};
          for (const field of question.fields ?? []) values[field.key] = field.value;
          this.question = { ...question, values };
          this.pending = resolve;
        }),
    );
    this.queue = turn.catch(() => undefined);
    return turn;
  }

  // Called by the dialog (or a test) with a button's value.
  answer(value: string): void {
    const resolve = this.pending;
    const values = { ...(this.question?.values ?? {}) };
    this.pending = null;
    this.question = null;
    resolve?.({ value, values });
  }

  // What Escape answers: the question's escape value, else the last button.
  escapeValue(): string | undefined {
    const q = this.question;
    return q ? (q.escape ?? q.buttons[q.buttons.length - 1]?.value) : undefined;
  }

  async form(options: { title: string; message: string; fields: QuestionField[]; confirm: string }): Promise<FieldValues | undefined> {
    const { value, values } = await this.open({
      title: options.title,
      message: options.message,
      fields: options.fields,
      buttons: [
        { value: 'ok', label: options.confirm, style: 'primary' },
        { value: 'cancel', label: t('common.cancel') },
      ],
    });
    return value === 'ok' ? values : undefined;
  }

  async prompt(options: { title: string; message: string; label: string; value: string; confirm: string }): Promise<string | undefined> {
    const values = await this.form({
      title: options.title,
      message: options.message,
      fields: [{ key: 'value', label: options.label, value: options.value }],
      confirm: options.confirm,
    });
    return values?.['value'];
  }
}

interface Answer {
  value: string;
  values: FieldValues;
}

export const ui = new UiStore();
