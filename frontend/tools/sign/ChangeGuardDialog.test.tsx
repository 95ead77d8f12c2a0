// The question before the first change of a signed document says what the
// change does to a certification: it holds only through the changes its
// level allows, and the signatures' promise was false for any other.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { mayChange, resetChangeGuardForTests } from '../../engine/changeGuard';
import { ChangeGuardDialog } from './ChangeGuardDialog';

afterEach(() => {
  cleanup();
  resetChangeGuardForTests();
});

const SIGNED = 'This document is signed. Changes are saved after the signatures; the signatures stay valid for the signed part.';
const ENDS = 'This document is certified, and its certification does not allow this change. Changes are saved after the signatures, but after this change the certification no longer holds.';
const FORMS = 'This document is certified. Its certification allows filling in the form and signing: such changes are saved after the signatures, which stay valid. After any other change the certification no longer holds.';
const COMMENTS = 'This document is certified. Its certification allows filling in the form, signing and comments: such changes are saved after the signatures, which stay valid. After any other change the certification no longer holds.';

describe('the question before the first change of a signed document', () => {
  it.each([
    [undefined, 'add_comment_annotation', SIGNED],
    [undefined, 'apply_redactions', SIGNED],
    [1, 'set_form_value', ENDS],
    [1, 'add_comment_annotation', ENDS],
    [1, 'apply_redactions', ENDS],
    [1, 'flatten_form', ENDS],
    [2, 'set_form_value', FORMS],
    [2, 'commit_xfa_field_value', FORMS],
    [2, 'add_comment_annotation', ENDS],
    [2, 'flatten_form', ENDS],
    [3, 'set_form_value', COMMENTS],
    [3, 'add_free_text_annotation', COMMENTS],
    [3, 'redact_text', ENDS],
    [3, 'flatten_form', ENDS],
    [3, 'delete_pages', ENDS],
  ])('certification %s, first change %s', async (certification, command, message) => {
    render(<ChangeGuardDialog documentId="d1" signed usageRights={false} certification={certification} />);
    let answer: Promise<boolean> = Promise.resolve(false);
    await act(async () => {
      answer = mayChange(command);
    });
    expect(screen.getByTestId('change-guard-message').textContent).toBe(message);
    await act(async () => screen.getByTestId('change-guard-continue').click());
    expect(await answer).toBe(true);
  });
});
