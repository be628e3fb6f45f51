import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { wasOnboarded } from './onboarding';

/** "/": the bookshelf once the onboarding was left, else the onboarding. */
export function StartRedirect() {
  const navigate = useNavigate();
  useEffect(() => {
    let gone = false;
    void wasOnboarded().then((seen) => !gone && navigate(seen ? '/library' : '/onboarding', { replace: true }));
    return () => {
      gone = true;
    };
  }, [navigate]);
  return <div className="app-blank" />;
}
