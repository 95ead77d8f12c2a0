import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './App';

function withIpc(invoke: (name: string) => Promise<unknown>) {
  window.__FOLIVANE_IPC__ = { invoke, listen: async () => () => {}, transport: 'scheme' };
}

afterEach(() => {
  delete window.__FOLIVANE_IPC__;
});

describe('placeholder root', () => {
  it('shows the version the core reports', async () => {
    const asked: string[] = [];
    withIpc(async (name) => {
      asked.push(name);
      return { app_version: '1.1.2', os: 'Linux', os_version: null, arch: 'x86_64' };
    });
    render(<App />);
    expect((await screen.findByTestId('environment')).textContent).toBe('Version 1.1.2 on Linux (x86_64)');
    expect(asked).toEqual(['get_environment']);
  });

  it('shows the refusal when the command fails', async () => {
    withIpc(async () => {
      throw 'Command get_environment not found';
    });
    render(<App />);
    expect((await screen.findByRole('alert')).textContent).toBe('Command get_environment not found');
  });

  it('says so when no core is connected', () => {
    render(<App />);
    expect(screen.getByText('No native core is connected to this page.')).toBeTruthy();
  });
});
